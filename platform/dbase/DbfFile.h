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
    QString message;
    void fail(const QString& text) {
        if (!failed) {
            failed = true;
            message = text;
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

// The last message shapelib gave through the error hook on this thread, then cleared.
QString takeShapelibMessage();

QString systemErrorText(int error);

} // namespace zelor::dbase::detail
