#pragma once

#include <optional>

#include <QString>

class QMimeData;

namespace app {

// The file a drag carries when it carries exactly one file of this machine; nothing
// for several files, a web address or text. The file is not checked here: opening it
// is, as "Open" checks a chosen name.
std::optional<QString> droppedFileName(const QMimeData& data);

}  // namespace app
