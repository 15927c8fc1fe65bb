/*
 * Lists the running processes from a toolhelp snapshot, with creation times left at 0. It reads
 * the times only along the calling process's parent chain, then hands the list to
 * verifiedAncestors, which stops wherever a time stayed 0.
 */
#include "system/process_ancestry_win.h"

#include <tlhelp32.h>

#include "common/handles_win.h"
#include "system/process_ancestry.h"

namespace {

// 0 when the process cannot be opened or its times read.
std::uint64_t creationTimeOf(DWORD processId)
{
    const KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!process || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return 0;
    // Joins FILETIME's two 32-bit halves into one count of 100-ns units, the form ProcessRecord
    // keeps.
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::vector<ProcessRecord> runningProcesses()
{
    std::vector<ProcessRecord> processes;
    const FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID, 0});
    return processes;
}

}  // namespace

std::vector<DWORD> ancestorsOfThisProcess(int levels)
{
    std::vector<ProcessRecord> processes = runningProcesses();
    // Only the chain's creation times matter; opening every process would
    // cost a call each for nothing.
    DWORD next = GetCurrentProcessId();
    // Times `levels` + 1 records, this process and up to `levels` ancestors, because each parent's
    // time is compared with its child's. For example, levels 2 times self, parent and grandparent.
    for (int level = 0; level <= levels; ++level) {
        ProcessRecord* record = nullptr;
        for (ProcessRecord& process : processes)
            if (process.id == next) record = &process;
        if (!record) break;
        record->creationTime = creationTimeOf(record->id);
        next = record->parentId;
    }
    const std::vector<std::uint32_t> ancestors = verifiedAncestors(processes, GetCurrentProcessId(), levels);
    return {ancestors.begin(), ancestors.end()};
}
