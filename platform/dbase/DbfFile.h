#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <shapefil.h>

namespace zelor::dbase::detail {

// The result of a table file's writes, kept beyond the file object: shapelib reports most
// write failures only by a return value it then ignores, and writes are deferred here.
struct IoStatus {
    bool failed = false;
    // The failure was already reported to the user, with the table set right again.
    bool reported = false;
    int error = 0;
    QString message;
    void fail(const QString& text, int code = 0) {
        if (!failed) {
            failed = true;
            message = text;
            error = code;
        }
    }
};

// shapelib's file hooks over a descriptor we opened and locked ourselves. shapelib opens a
// table by a name it derives (always "<base>.dbf", then "<base>.DBF") and looks for a
// ".cpg" beside it; while a FileOverride is alive, the hooks give shapelib a duplicate of
// our descriptor for the table name, nothing for ".cpg" and remove no file. Writes are
// gathered in a buffer, since shapelib seeks before every record (and back over the end
// marker after it), which through stdio costs several system calls per row.
class FileOverride {
public:
    FileOverride(int fd, std::shared_ptr<IoStatus> status);
    ~FileOverride();
    FileOverride(const FileOverride&) = delete;
    FileOverride& operator=(const FileOverride&) = delete;
};

SAHooks* tableHooks();

// Writes bytes at an offset of the table file at once, after whatever shapelib left in the
// write-behind buffer, keeping the read cache current: the order of our writes on disk is
// the order of the calls. False on failure, with the reason in the file's status.
bool writeThrough(SAFile file, qint64 offset, const char* data, qint64 bytes);
// Cuts the file to size; the caches are dropped.
bool resizeFile(SAFile file, qint64 size);

// Every write of a table file asks this first (tests make a disk fill up or the process die
// at a chosen write); a non-zero result is the error the write fails with.
using WriteProbe = int (*)(qint64 offset, qint64 bytes);
void setWriteProbe(WriteProbe probe);
// The probe's answer for a write about to be made (0 without a probe).
int probeWrite(qint64 offset, qint64 bytes);

// The last message shapelib gave through the error hook on this thread, then cleared.
QString takeShapelibMessage();

QString systemErrorText(int error);

} // namespace zelor::dbase::detail
