#include <QDir>
#include <QString>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/dialog_places.h"
#include "tests/app/gui_support.h"

namespace {

QString q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

TEST(SuggestedResultName, IsThePicturesNameWithoutItsExtensionAndMosaic) {
    const std::pair<const char*, const char*> cases[] = {
        {"/pictures/photo.jpg", "photo-mosaic.jpg"},
        {"/pictures/Photo.JPEG", "Photo-mosaic.jpg"},
        {"/pictures/holiday.2024.bmp", "holiday.2024-mosaic.jpg"},  // only the last extension goes
        {"/pictures/scan", "scan-mosaic.jpg"},
        {"/pictures/.jpg", ".jpg-mosaic.jpg"},  // never just "-mosaic.jpg"
        {"/pictures/dir.d/icon.ico", "icon-mosaic.jpg"},
        {"/pictures/gr\xC3\xBC\xC3\x9F"
         "e.wmf",
         "gr\xC3\xBC\xC3\x9F"
         "e-mosaic.jpg"},
    };
    for (const auto& [picture, suggested] : cases)
        EXPECT_EQ(app::suggestedResultName(QString::fromUtf8(picture)), QString::fromUtf8(suggested)) << picture;
}

TEST(FirstDialogFolder, IsThePicturesFolderWhenItExistsAndHomeOtherwise) {
    test_support::TempDir home;
    std::filesystem::create_directory(home / "Pictures");
    EXPECT_EQ(app::firstDialogFolder(q(home / "Pictures"), q(home.path())), q(home / "Pictures"));
    EXPECT_EQ(app::firstDialogFolder(q(home / "Bilder"), q(home.path())), q(home.path()));
    EXPECT_EQ(app::firstDialogFolder(QString(), q(home.path())), q(home.path()));
    test_support::writeBytes(home / "file", {1});  // a file of that name is no folder
    EXPECT_EQ(app::firstDialogFolder(q(home / "file"), q(home.path())), q(home.path()));
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(FirstDialogFolder, FollowsTheUsersOwnPicturesFolderAndFallsBackToHome) {
    test_support::TempDir home;
    std::filesystem::create_directories(home / ".config");
    const std::string userDirs = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    test_support::writeBytes(home / ".config/user-dirs.dirs", {userDirs.begin(), userDirs.end()});
    ScopedEnvironment homeVariable("HOME", home.path().string());
    ScopedEnvironment config("XDG_CONFIG_HOME", (home / ".config").string());
    EXPECT_EQ(app::firstDialogFolder(), q(home.path()));  // Bilder does not exist yet
    std::filesystem::create_directory(home / "Bilder");
    EXPECT_EQ(app::firstDialogFolder(), q(home / "Bilder"));
}

class Places : public ::testing::Test {
protected:
    Places() : places(q(start)) {
        std::filesystem::create_directories(start);
        std::filesystem::create_directories(photos);
        std::filesystem::create_directories(out);
    }
    QString in(const std::filesystem::path& folder, const char* name) const { return q(folder / name); }

    test_support::TempDir root;
    std::filesystem::path start = root / "Pictures";
    std::filesystem::path photos = root / "photos";
    std::filesystem::path out = root / "out";
    app::DialogPlaces places;
};

TEST_F(Places, OpenStartsInTheFirstFolderThenWhereItChoseLastOrTheFolderNamedLast) {
    EXPECT_EQ(places.openFolder(QString()), q(start));
    places.pictureNamed(in(photos, "a.jpg"));
    EXPECT_EQ(places.openFolder(in(photos, "a.jpg")), q(photos));
    // A picture named otherwise (dropped) before the dialog ever chose one.
    EXPECT_EQ(places.openFolder(QString()), q(photos));
    // A saved result moves the folder for a dialog that has no name of its own yet.
    places.resultSaved(in(out, "a-mosaic.jpg"));
    EXPECT_EQ(places.openFolder(QString()), q(out));
    EXPECT_EQ(places.openFolder(in(photos, "a.jpg")), q(photos));
}

TEST_F(Places, AFolderThatHasGoneGivesWayToTheNextOne) {
    places.pictureNamed(in(photos, "a.jpg"));
    EXPECT_EQ(places.openFolder(in(root / "gone", "b.jpg")), q(photos));
    std::filesystem::remove_all(photos);
    EXPECT_EQ(places.openFolder(in(photos, "a.jpg")), q(start));
    std::filesystem::remove_all(start);
    EXPECT_EQ(places.openFolder(QString()), QDir::homePath());
}

TEST_F(Places, SaveSuggestsBesideThePictureThenInTheFolderSavedIntoLast) {
    EXPECT_TRUE(places.saveName(QString()).isEmpty());  // nothing opened
    places.pictureNamed(in(photos, "a.jpg"));
    places.pictureOpened(in(photos, "a.jpg"));
    EXPECT_EQ(places.saveName(QString()), in(photos, "a-mosaic.jpg"));

    // The user chose another name: offered again while the same picture is open.
    places.resultSaved(in(out, "best.jpg"));
    EXPECT_EQ(places.saveName(in(out, "best.jpg")), in(out, "best.jpg"));

    // The next picture gets its own name, in the folder saved into last.
    places.pictureNamed(in(photos, "b.bmp"));
    places.pictureOpened(in(photos, "b.bmp"));
    EXPECT_EQ(places.saveName(in(out, "best.jpg")), in(out, "b-mosaic.jpg"));

    // A picture that failed to open changes nothing.
    places.pictureNamed(in(photos, "broken.bmp"));
    EXPECT_EQ(places.saveName(in(out, "best.jpg")), in(out, "b-mosaic.jpg"));

    // The folder saved into has gone: the folder named last instead.
    std::filesystem::remove_all(out);
    EXPECT_EQ(places.saveName(in(out, "best.jpg")), in(photos, "b-mosaic.jpg"));
}

}  // namespace
