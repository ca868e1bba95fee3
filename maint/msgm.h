// MsgM: the N.MSG files of the netmail, sent, received and personal-mail
// directories renumbered 1, 2, 3 ... with the mail readers' LASTREAD file,
// and the mailer told to rescan the netmail directory.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// arguments: -net, -sent, -rcvd and -pmail in the order to process them;
// nothing is renamed without /N.
void runMsgM(const std::vector<std::string_view>& arguments, std::uint32_t switches);
