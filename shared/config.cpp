#include "shared/config.h"

ConfigRecord config{};
std::string configDirectory;
