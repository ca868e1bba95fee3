#include "support/kill_points.h"

#include <algorithm>
#include <filesystem>

#include "platform/file.h"
#include "platform/names.h"
#include "support/packet_checker.h"

std::vector<int> spreadKillPoints(int total, int count, std::mt19937& random) {
    std::vector<int> points;
    const int slice = std::max(total * 9 / 10 / count, 1);
    for (int point = 0; point < count; ++point) points.push_back(1 + point * slice + static_cast<int>(random() % slice));
    return points;
}

std::vector<std::string> filesWithExtension(const std::string& directory, const std::string& extension) {
    std::vector<std::string> paths;
    if (!platform::isDirectory(directory)) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
        if (ext == extension) paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void addPacketMessages(const std::vector<std::string>& paths, std::vector<std::string>& messages,
                       std::vector<std::string>& problems) {
    for (const std::string& path : paths) {
        std::string bytes;
        platform::readWholeFile(path, bytes);
        CheckedPacket packet = checkPacket(bytes);
        if (!packet.error.empty() || !packet.terminated) problems.push_back(path + ": " + packet.error);
        for (const CheckedPacketMessage& message : packet.messages)
            messages.push_back(std::to_string(packet.header.destinationNode) + "|" + message.subject + "|" +
                               message.text);
    }
}
