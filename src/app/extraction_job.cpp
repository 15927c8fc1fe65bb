#include "app/extraction_job.h"

#include <exception>

void runExtractionJob(ExtractionJob& job, const BundleExtractor& extract)
{
    try {
        extract(job.destination, job.bundlePath, job.progress);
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
