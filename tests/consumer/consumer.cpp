// Writes the JSON report of the image named on the command line, or says
// what failed: exit 0, or 2 when it could not be loaded.
#include <tabrix/tabrix.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    std::string report;
    tabrix::api::Status status = tabrix::api::Report(tabrix::api::Source::File(argv[1]), {}, report);
    if (!status.HasReport()) {
        std::fprintf(stderr, "%s: %s (%s)\n", argv[1], status.message.c_str(), status.step.c_str());
        return 2;
    }
    std::fwrite(report.data(), 1, report.size(), stdout);
    return 0;
}
