#include "app/extraction_job.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "common/path_text.h"
#include "text/display_language.h"

void runExtractionJob(ExtractionJob& job)
{
    runExtractionJob(job, [](const std::filesystem::path& destination, const ByteSource& bundle,
                             ExtractionProgress progress) { extractBundle(destination, bundle, std::move(progress)); });
}

void runExtractionJob(ExtractionJob& job, const BundleExtractor& extract)
{
    try {
        extract(job.destination, job.bundle, job.progress);
        if (job.progress) job.progress(1.0f, "Complete");
        job.done = true;
    } catch (const std::exception& error) {
        job.errorMessage = error.what();
        job.failed = true;
    }
}

int extractionPercent(float fraction)
{
    return static_cast<int>(fraction * 100.0);
}

ExtractionProgress installWindowProgress(InstallWindowUpdates window)
{
    // Shared by every copy of the callback: the extraction passes it on,
    // and the job makes the final report through its own.
    struct Shown {
        bool text = false;
        std::optional<int> percent;
    };
    auto shown = std::make_shared<Shown>();
    // The window takes UTF-16; the path type converts UTF-8 the same way on
    // every system.
    return [window = std::move(window), shown](float fraction, const std::string&) {
        if (!shown->text) {
            window.setText(pathFromUtf8(std::string(texts().installingFiles)).wstring());
            shown->text = true;
        }
        const int percent = extractionPercent(fraction);
        if (shown->percent == percent) return;
        window.setProgress(percent);
        shown->percent = percent;
    };
}
