#include "app/extraction_job.h"

#include <exception>
#include <utility>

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
