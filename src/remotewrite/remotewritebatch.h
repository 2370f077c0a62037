#pragma once

#include "remotewriteposition.h"

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

namespace kestrin {

// One request's worth of records, ready to post: the body is a WriteRequest,
// snappy-compressed. endOffset is where in the log (the file `log`) the last
// record in it ends; once the store accepts the batch, reading goes on from
// there.
struct RemoteWriteBatch
{
    QByteArray body;
    LogIdentity log;
    qint64 logModifiedNs = 0; // the file's last write when the last record was read
    qint64 samples = 0;
    qint64 records = 0;
    qint64 endOffset = 0;
    qint64 oldestMs = 0; // the first record's time
    qint64 newestMs = 0; // the last record's time
};

} // namespace kestrin

Q_DECLARE_METATYPE(kestrin::RemoteWriteBatch)
