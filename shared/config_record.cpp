#include "shared/config_record.h"

void initNewConfigRecord(ConfigRecord& record) {
    record = ConfigRecord{};
    record.revision = CONFIG_REVISION;
    record.colorSet = 1;
    record.generalOptions = 0x001D;
    record.msgBaseOptions = MB_SHARING;
    record.mailOptions = MAIL_CHECK_PKT_DEST | MAIL_DUPE_DETECTION;
    record.logMask = 0x007F;
    // Bundles are zipped unless a node says otherwise: every mailer's
    // peers today unpack ZIP.
    record.defaultCompression = ARCHIVE_ZIP;
    setDefaultArchiverLines(record);
}
