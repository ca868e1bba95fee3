#include "shared/config_record.h"

void initNewConfigRecord(ConfigRecord& record) {
    record = ConfigRecord{};
    record.revision = CONFIG_REVISION;
    record.colorSet = 1;
    // Linux file systems take long names: a JAM base is named after its area.
    record.generalOptions = 0x001D | GEN_LONG_FILE_NAMES;
    record.msgBaseOptions = MB_SHARING;
    record.mailOptions = MAIL_CHECK_PKT_DEST | MAIL_DUPE_DETECTION;
    record.logMask = 0x007F;
    // Bundles are zipped unless a node says otherwise: every mailer's
    // peers today unpack ZIP.
    record.defaultCompression = ARCHIVE_ZIP;
    setDefaultArchiverLines(record);
}
