// Writes the damaged-image corpus, the fuzz seeds, the cache-hostile
// images with their calm twins (for the benchmarks), the loader images
// the cross-check with pefile reads, or the images the report format's
// examples show besides the corpus's into a folder:
//   write_damaged_corpus [--seeds | --hostile | --loader | --docs] FOLDER
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/damaged_images.h"
#include "tests/doc_example_images.h"
#include "tests/hostile_images.h"
#include "tests/loader_images.h"
#include "tests/test_support.h"

int main(int argc, char** argv) {
    bool seeds = argc == 3 && std::strcmp(argv[1], "--seeds") == 0;
    bool hostile = argc == 3 && std::strcmp(argv[1], "--hostile") == 0;
    bool loader = argc == 3 && std::strcmp(argv[1], "--loader") == 0;
    bool docs = argc == 3 && std::strcmp(argv[1], "--docs") == 0;
    if (argc != 2 && !seeds && !hostile && !loader && !docs) {
        std::fprintf(stderr, "usage: write_damaged_corpus [--seeds | --hostile | --loader | --docs] FOLDER\n");
        return 1;
    }
    std::filesystem::path folder = argv[argc - 1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "write_damaged_corpus: %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    using namespace tabrix::testing;
    std::vector<CorpusFile> files = seeds     ? FuzzSeeds()
                                    : hostile ? CacheHostileCorpus(true)
                                    : loader  ? LoaderCheckImages()
                                    : docs    ? DocExampleImages()
                                              : DamagedCorpus();
    for (const CorpusFile& file : files) WriteBytes((folder / file.name).string(), file.bytes);
    std::printf("%zu files written to %s\n", files.size(), folder.c_str());
    return 0;
}
