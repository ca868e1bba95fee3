/*
 * Clears leftovers in two passes: atomic-write files are matched by pattern in the configuration
 * and mail directories, then the sort's work files are deleted by exact name in the message base.
 */
#include "shared/stopped_run_files.h"

#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/text_field.h"

namespace {

// The directories the atomic writes of the three programs go to.
std::vector<std::string> atomicWriteDirectories() {
    std::vector<std::string> directories{configDirectory};
    for (const auto* slot : {&config.messageBasePath, &config.netmailPath, &config.outboundPath}) {
        const std::string directory = hostPath(fieldText(*slot));
        // Paths that come out empty are not added, so no pattern delete runs for them.
        if (!directory.empty()) directories.push_back(directory);
    }
    return directories;
}

void removeSortWorkFiles() {
    const std::string directory = hostPath(fieldText(config.messageBasePath));
    // This test comes before the first delete: with the swap record there, removing even one work
    // file would lose part of the new base.
    if (directory.empty() || platform::fileExists(platform::resolveName(directory, HUDSON_SWAP_RECORD_NAME))) return;
    for (std::string_view file : HUDSON_SORTED_FILES) {
        const std::string path = platform::resolveName(directory, hudsonSortWorkName(file));
        if (platform::fileExists(path)) deleteFile(path);
    }
}

}  // namespace

std::string hudsonSortWorkName(std::string_view file) { return std::string(file) + ".!!!"; }

void removeStoppedRunFiles() {
    for (const std::string& directory : atomicWriteDirectories())
        if (platform::isDirectory(directory)) deleteFiles(directory, platform::ATOMIC_WORK_PATTERN);
    removeSortWorkFiles();
}
