/*
 * Checks how a file name leads to a picture format: the ordered list and the open dialog's filter,
 * the exact lookup by extension, and the two lookups by whole file name. The lookups by name
 * accept upper and mixed case and throw platform::Error for an extension they do not know. The
 * table rows therefore hold either the expected format or the text of the failure, and both are
 * compared as strings.
 */
#include "picture_io/picture_format_list.h"

#include <gtest/gtest.h>

#include <string>

#include "picture_io/file_extension.h"
#include "platform/error.h"

namespace {

using formats::PictureKind;

TEST(PictureFormatList, EntriesInTheOrderTheyWereAdded) {
    const auto formats = picture_io::pictureFormats();
    // A wrong size ends the test here, because the loop below indexes the six-element arrays by
    // the list's own length.
    ASSERT_EQ(formats.size(), 6u);
    const char* extensions[] = {"wmf", "emf", "ico", "bmp", "jpeg", "jpg"};
    const char* descriptions[] = {"Metafiles", "Enhanced Metafiles", "Icons", "Bitmaps", "JPEG Image File", "JPEG Image File"};
    const PictureKind kinds[] = {PictureKind::Metafile, PictureKind::Metafile,  PictureKind::Icon,
                                 PictureKind::Raster,   PictureKind::JpegImage, PictureKind::JpegImage};
    for (std::size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(formats[i].extension, extensions[i]) << i;
        EXPECT_EQ(formats[i].description, descriptions[i]) << i;
        // wmf and emf share one kind, as jpeg and jpg do, so the kind alone would not show that
        // two of them had changed places.
        EXPECT_EQ(formats[i].format->reader->kind, kinds[i]) << i;
    }
}

// The filter is a row of description|pattern pairs in the reverse of the list's order: jpg, added
// last, follows the All entry, and wmf, added first, ends it. The two JPEG extensions keep
// separate entries although their descriptions match.
TEST(PictureFormatList, OpenDialogFilterListsAllFirstThenNewestEntryFirst) {
    EXPECT_EQ(picture_io::openDialogFilter(),
              "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
              "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
              "Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
}

TEST(PictureFormatList, LookupTakesLowerCaseExtensionsAsExactText) {
    ASSERT_NE(picture_io::findPictureFormat("jpeg"), nullptr);
    EXPECT_EQ(picture_io::findPictureFormat("jpeg")->extension, "jpeg");
    EXPECT_EQ(picture_io::findPictureFormat("emf")->format->reader->kind, PictureKind::Metafile);
    EXPECT_EQ(picture_io::findPictureFormat("JPG"), nullptr);  // callers lower-case first
    EXPECT_EQ(picture_io::findPictureFormat("jp"), nullptr);
    EXPECT_EQ(picture_io::findPictureFormat(""), nullptr);
}

// ---- the extension rule and the lookup by name ----

struct NameCase {
    const char* name;
    const char* extension;  // as written
    const char* outcome;    // the kind, or the failure
};

// Turns the lookup's result or its error into one text, so a row needs a single outcome column.
// The switch has no default; a kind outside the four cases leaves it and gives the question mark.
std::string outcomeOf(const char* name) {
    try {
        switch (picture_io::windowFormatForFileName(name).reader->kind) {
        case PictureKind::Metafile: return "metafile";
        case PictureKind::Icon: return "icon";
        case PictureKind::Raster: return "bitmap";
        case PictureKind::JpegImage: return "jpeg";
        }
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "?";
}

TEST(FileExtension, NamesAndTheirOutcomes) {
    // The extension is what follows the last dot, unless a slash, backslash or colon comes after
    // that dot: C:photo.jpg gives jpg, d.jpg:photo gives nothing. A trailing space or a non-ASCII
    // letter stays part of it and makes it unknown. The message repeats the extension in the case
    // it was written.
    const NameCase cases[] = {
        {"/pictures/photo.jpg", "jpg", "jpeg"},
        {"/pictures/photo.JPG", "JPG", "jpeg"},
        {"/pictures/photo.Jpeg", "Jpeg", "jpeg"},
        {"photo.bMp", "bMp", "bitmap"},
        {"a.ico", "ico", "icon"},
        {"a.EMF", "EMF", "metafile"},
        {"a.wmf", "wmf", "metafile"},
        {"/pictures/photo.png", "png", "Unknown picture file extension (.png)"},
        {"/pictures/photo.PNG", "PNG", "Unknown picture file extension (.PNG)"},
        {"/pictures/photo", "", "Unknown picture file extension (.)"},
        {"photo.", "", "Unknown picture file extension (.)"},
        {"/pictures/holiday.2024/photo", "", "Unknown picture file extension (.)"},
        {"C:\\pictures\\holiday.jpg\\photo", "", "Unknown picture file extension (.)"},
        {"C:photo.jpg", "jpg", "jpeg"},
        {"d.jpg:photo", "", "Unknown picture file extension (.)"},
        {"/pictures/photo.bmp.jpg", "jpg", "jpeg"},
        {"/pictures/photo.jpg.png", "png", "Unknown picture file extension (.png)"},
        {"/pictures/archive.tar.JPEG", "JPEG", "jpeg"},
        {".jpg", "jpg", "jpeg"},
        {"photo.jpg ", "jpg ", "Unknown picture file extension (.jpg )"},
        {"photo.\xC3\x89MF", "\xC3\x89MF", "Unknown picture file extension (.\xC3\x89MF)"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture_io::fileExtension(c.name), c.extension);
        EXPECT_EQ(outcomeOf(c.name), c.outcome);
    }
}

// The batch tool's lookup takes every format the table reads, the window's first, and
// fails alike for the rest; a format that is only written (PPM) is not read.
TEST(FileExtension, TheBatchLookupReadsEveryReadableFormat) {
    // A png name fails in the window's lookup above but is found here. Several extensions can lead
    // to one entry, as heic, heif and avif do to HEIF, so the rows compare the entry's name.
    const struct {
        const char* name;
        const char* format;  // the entry's name, or the failure
    } cases[] = {
        {"a.JPG", "JPEG"},
        {"a.wmf", "Metafile"},
        {"a.bmp", "BMP"},
        {"a.Png", "PNG"},
        {"a.webp", "WebP"},
        {"a.tif", "TIFF"},
        {"a.TIFF", "TIFF"},
        {"a.gif", "GIF"},
        {"a.heic", "HEIF"},
        {"a.heif", "HEIF"},
        {"a.avif", "HEIF"},
        {"a.ico", "Icon"},
        {"a.ppm", "Netpbm"},
        {"a.PGM", "Netpbm"},
        {"a.pbm", "Netpbm"},
        {"a.pnm", "Netpbm"},
        {"a.pam", "Netpbm"},
        {"a.xyz", "Unknown picture file extension (.xyz)"},
        {"photo", "Unknown picture file extension (.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outcome;
        try {
            outcome = picture_io::formatForFileName(c.name).name;
        } catch (const platform::Error& error) {
            outcome = error.message();
        }
        EXPECT_EQ(outcome, c.format);
    }
}

}  // namespace
