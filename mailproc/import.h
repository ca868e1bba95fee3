// The Import command: netmail for our own addresses moved from the netmail
// directory into the Hudson netmail board of each address.
#pragma once

void runImport();
