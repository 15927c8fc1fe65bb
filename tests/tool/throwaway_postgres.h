#pragma once

// A PostgreSQL cluster of the test's own (tests/support/throwaway-postgres):
// started when made, stopped when destroyed, and by its watchdog should the
// test die first. Shared by the tests and the benchmark of the event store.
// Only where the script says that PostgreSQL cannot start here (never under
// CI) may a caller do without it; any other failure to start is a fault.

#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

class ThrowawayPostgres {
public:
    explicit ThrowawayPostgres(const std::filesystem::path& script) : script_(script)
    {
        const std::filesystem::path errors = std::filesystem::temp_directory_path() /
                                             ("throwaway-postgres-" + std::to_string(getpid()) + ".err");
        const std::string command = "'" + script.string() + "' start " + std::to_string(getpid()) + " 2>'" +
                                    errors.string() + "'";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
            const int status = pclose(pipe);
            cannotStartHere_ = WIFEXITED(status) && WEXITSTATUS(status) == cannotStartHereExit;
        }
        std::istringstream lines(output);
        std::getline(lines, uri_);
        std::getline(lines, folder_);
        std::ifstream why(errors);
        std::getline(why, whyNot_, '\0');
        std::filesystem::remove(errors);
        if (uri_.empty() && whyNot_.empty()) whyNot_ = "throwaway-postgres gave no connection URI";
        if (uri_.empty()) folder_.clear();
    }

    ~ThrowawayPostgres()
    {
        if (folder_.empty()) return;
        const std::string command = "'" + script_.string() + "' stop '" + folder_ + "'";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
    }

    ThrowawayPostgres(const ThrowawayPostgres&) = delete;
    ThrowawayPostgres& operator=(const ThrowawayPostgres&) = delete;

    bool started() const { return !folder_.empty(); }
    // Not started because PostgreSQL cannot start on this machine (not
    // installed, no user to run it), rather than because it failed.
    bool cannotStartHere() const { return !started() && cannotStartHere_; }
    const std::string& whyNot() const { return whyNot_; }
    const std::string& uri() const { return uri_; }

    // A new, empty database of the cluster; its URI. Empty when it cannot be made.
    std::string newDatabase(const std::string& name) const
    {
        const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(uri_.c_str()), &PQfinish);
        if (PQstatus(connection.get()) != CONNECTION_OK) return {};
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexec(connection.get(), ("CREATE DATABASE " + name).c_str()), &PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) return {};
        return uri_.substr(0, uri_.rfind('/') + 1) + name;
    }

private:
    static constexpr int cannotStartHereExit = 3;

    std::filesystem::path script_;
    bool cannotStartHere_ = false;
    std::string uri_;
    std::string folder_;
    std::string whyNot_;
};
