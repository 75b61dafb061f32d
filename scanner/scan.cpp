#include "scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "nivisa.h"
#include "pulselink.h"
#include "runfilenames.h"
#include "scanoptions.h"

namespace {

// The whole text or nothing: a delay file that could not be written must stop the
// scan, or the converter would assign the previous step's delay to this one.
bool writedelayfile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

void fatal(FILE* out, const std::string& resource)
{
    std::fprintf(out, "Fatal Error: %s initialization failed\n", resource.c_str());
}

// The steps up to the closing; returns the exit code to close with.
int steps(const ScanOptions& o, NI::CNiVisaSession& pulser, const std::string& resource,
          const std::atomic<bool>& stop, FILE* out)
{
    const auto f = static_cast<uint32_t>(o.filesPerStep);
    uint32_t m = f;
    double delay = o.startDelay;
    for (int k = 0; k < kMaxSteps; ++k) {
        const std::string delayFile = delayfilename(o.runBase, m - f + 1);
        char text[400];
        std::snprintf(text, sizeof text, "%.2f ns\r\n", delay);
        std::fprintf(out, "%d delay=%.2f\n", k, delay);
        std::fflush(out);
        if (!SetDelay(pulser, delay)) {
            fatal(out, resource);
            return 1;
        }
        if (!writedelayfile(delayFile, text)) {
            std::fprintf(out, "Fatal Error: cannot write %s\n", delayFile.c_str());
            return 1;
        }
        const std::string dataFile = datafilename(o.runBase, m);
        while (!fileexists(dataFile) && !stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        delay += o.delayStep;
        m += f;
        if (stop.load())
            break;
    }
    return 0;
}

} // namespace

int runscan(const ScanOptions& options, const std::string& resource, const std::atomic<bool>& stop, FILE* out)
{
    try {
        NI::CNiVisaResourceManager manager;
        NI::CNiVisaSession pulser(manager, resource);
        int code = 0;
        if (!SetDelay(pulser, 0.0)) {
            fatal(out, resource);
            code = 1;
        } else {
            code = steps(options, pulser, resource, stop, out);
        }
        manager.Close();
        std::fputs("Closed\n", out);
        return code;
    } catch (NI::CNiVisaException* e) {
        std::fprintf(out, "%s", e->GetErrorMessage());
        e->Delete();
        return 1;
    }
}
