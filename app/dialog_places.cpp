/*
 * Chooses where the picture dialogs start and which name Save offers, from paths remembered during
 * the run. pictureNamed moves only the last folder, pictureOpened sets the picture that save names
 * derive from, and resultSaved ties the saved name to that picture. Folders are tested on disk at
 * each query, so one that has since gone is passed over.
 */
#include "app/dialog_places.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {
namespace {

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QString folderOf(const QString& fileName) { return QFileInfo(fileName).absolutePath(); }

}  // namespace

QString firstDialogFolder(const QString& pictures, const QString& home) { return isFolder(pictures) ? pictures : home; }

QString firstDialogFolder() {
    return firstDialogFolder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), QDir::homePath());
}

QString suggestedResultName(const QString& pictureFileName) {
    const QFileInfo picture(pictureFileName);
    // A name that is all extension (".jpg") keeps it, so the suggestion is never just "-mosaic".
    QString name = picture.completeBaseName();
    if (name.isEmpty()) name = picture.fileName();
    // Only the last extension is dropped: "a.b.png" gives "a.b-mosaic.jpg".
    return name + QStringLiteral("-mosaic.jpg");
}

void DialogPlaces::pictureNamed(const QString& fileName) { lastFolder_ = folderOf(fileName); }

void DialogPlaces::pictureOpened(const QString& fileName) { openedPicture_ = fileName; }

void DialogPlaces::resultSaved(const QString& fileName) {
    lastFolder_ = folderOf(fileName);
    saveFolder_ = lastFolder_;
    savedFor_ = openedPicture_;
}

// Tries the wanted folder, then the last one, then the first one; home is the last resort and is
// returned untested.
QString DialogPlaces::existingFolder(const QString& folder) const {
    if (isFolder(folder)) return folder;
    if (isFolder(lastFolder_)) return lastFolder_;
    return isFolder(firstFolder_) ? firstFolder_ : QDir::homePath();
}

QString DialogPlaces::openFolder(const QString& offeredName) const {
    return existingFolder(offeredName.isEmpty() ? lastFolder_ : folderOf(offeredName));
}

QString DialogPlaces::saveName(const QString& lastChosen) const {
    // Opening another picture makes savedFor_ differ, so the old name is not offered for the new
    // picture.
    if (!lastChosen.isEmpty() && savedFor_ == openedPicture_ && isFolder(folderOf(lastChosen))) return lastChosen;
    if (openedPicture_.isEmpty()) return {};
    const QString folder = existingFolder(saveFolder_.isEmpty() ? folderOf(openedPicture_) : saveFolder_);
    return QDir(folder).filePath(suggestedResultName(openedPicture_));
}

}  // namespace app
