#pragma once

#include <utility>

#include <QString>

namespace app {

// The folder the picture dialogs start in before any file has been named in this run:
// the given Pictures folder when it exists, home otherwise.
QString firstDialogFolder(const QString& pictures, const QString& home);

// The same for the user's own Pictures folder and home.
QString firstDialogFolder();

// The name "Save" suggests for the result of a picture: NAME-mosaic.jpg for NAME.EXT.
QString suggestedResultName(const QString& pictureFileName);

// Where the picture dialogs start, for one run (nothing is kept between runs). Open
// offers the picture it chose last; before that, and when that folder has gone, it
// starts in the folder of the file named last in the run, or in the first folder.
// Save suggests NAME-mosaic.jpg for the opened picture: beside it the first time,
// then in the folder saved into last; it offers the name chosen last again while the
// picture it was chosen for is still the one opened.
class DialogPlaces {
public:
    explicit DialogPlaces(QString firstFolder) : firstFolder_(std::move(firstFolder)) {}

    // A picture named for opening (chosen in the dialog, dropped, given at start).
    void pictureNamed(const QString& fileName);
    // That picture opened: Save's suggestion follows it.
    void pictureOpened(const QString& fileName);
    // The result saved under fileName (the name chosen in the save dialog).
    void resultSaved(const QString& fileName);

    // The folder the open dialog starts in, for the name it offers (empty for none).
    QString openFolder(const QString& offeredName) const;
    // The full name the save dialog offers, given the name it chose last.
    QString saveName(const QString& lastChosen) const;

private:
    QString existingFolder(const QString& folder) const;

    QString firstFolder_;
    QString lastFolder_;
    QString openedPicture_;
    QString saveFolder_;
    QString savedFor_;
};

}  // namespace app
