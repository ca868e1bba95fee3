// The folder file of the mailer's message editor: FOLDER.FD, or IMFOLDER.CFG
// for InterMail. Both are flat files of fixed-size records: the netmail
// directories, the special boards, the AKAs' netmail boards and every active
// area with a message base, the areas in the name order.
#pragma once

#include <vector>

class AreaFile;

void writeFolderFile(AreaFile& areas, const std::vector<unsigned>& nameOrder);
