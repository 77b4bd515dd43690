#pragma once

class QCoreApplication;

namespace zelor {

// Puts Qt's own texts (dialog buttons, the file and print dialogs, the context menus of
// edits, command-line help) into Russian, as all of the program's own texts are. False
// when Qt's Russian translations are not installed; the texts stay English then.
bool installQtTranslations(QCoreApplication& application);

} // namespace zelor
