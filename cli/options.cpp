/*
 * Reads the command line into an Options in one pass from left to right, then checks the rules
 * that span several options, such as -o against --out-dir. Numbers go through parseChoice or
 * parseRange, which both rest on parseNumber, and whatever cannot be followed is thrown as a
 * UsageError that quotes the option or value. The pass stops at the first bad argument, while the
 * checks across options wait until the whole line has been read. The usage and help texts are
 * built as strings and returned, so printing them is left to the caller.
 */
#include "cli/options.h"

#include <charconv>
#include <initializer_list>

#include "cli/output_format.h"
#include "platform/processors.h"

namespace cli {
namespace {

// Accepts a whole decimal number with an optional minus sign and nothing around it:
// std::from_chars skips no leading space and takes no plus sign, so " 8" and "+8" are refused. A
// number too large for long long comes back as an error and is refused as well.
long long parseNumber(const std::string& option, const std::string& value) {
    long long number = 0;
    const char* end = value.data() + value.size();
    // rest points at the first character that was not read. For "8x" the number is 8 but rest
    // stops at the x, short of end, so the value is refused instead of being cut to 8.
    const auto [rest, error] = std::from_chars(value.data(), end, number);
    if (value.empty() || error != std::errc() || rest != end) throw UsageError("invalid value '" + value + "' for " + option);
    return number;
}

// The comparison is made in long long, before any narrowing, so a huge value cannot wrap round to
// an allowed one.
int parseChoice(const std::string& option, const std::string& value, std::initializer_list<int> choices) {
    const long long number = parseNumber(option, value);
    for (const int choice : choices)
        if (number == choice) return choice;
    // The bar goes before each choice but the first, as allowed is empty only then: 4, 8 and 16
    // give "4|8|16".
    std::string allowed;
    for (const int choice : choices) allowed += (allowed.empty() ? "" : "|") + std::to_string(choice);
    throw UsageError("invalid value '" + value + "' for " + option + " (expected " + allowed + ")");
}

// Both ends belong to the range. The check comes before the cast to int, so low and high must
// themselves fit an int; the largest bound passed below, 0x7FFFFFFF for --seed, is just the top of
// a 32-bit int.
int parseRange(const std::string& option, const std::string& value, long long low, long long high) {
    const long long number = parseNumber(option, value);
    if (number < low || number > high)
        throw UsageError("invalid value '" + value + "' for " + option + " (expected " + std::to_string(low) + ".." +
                         std::to_string(high) + ")");
    return static_cast<int>(number);
}

}  // namespace

// An option given twice keeps its last value, while inputs pile up in the order given. Options and
// inputs may be mixed freely until "--".
Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    // Set by "--" and never cleared: from there on each argument is an input, which is how a file
    // named "-q" can be given.
    bool onlyInputs = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        // A lone "-" names a standard stream, so it counts as an input here and not as an option.
        if (onlyInputs || argument == "-" || argument.empty() || argument[0] != '-') {
            options.inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyInputs = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Long options alone may carry their value after an equals sign, split at the first one:
        // "--sheets=a=b" gives the name --sheets and the value "a=b". A short form such as "-j=4"
        // stays whole and ends up as an unknown option.
        if (argument.rfind("--", 0) == 0) {
            const auto equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
        }
        // Without an inline value this takes the next argument and moves i past it, so the loop
        // does not read it again as an input. It must therefore be called once per option. The
        // argument is taken as it stands, even with a leading dash, which is what lets "-o -"
        // work.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size()) throw UsageError("option " + name + " needs a value");
            return arguments[++i];
        };
        // Refuses "--quiet=1" and the like, where the value would otherwise be dropped without a
        // word.
        auto noValue = [&] {
            if (inlineValue) throw UsageError("option " + name + " takes no value");
        };
        if (name == "--symbol-size")
            options.symbolSize = parseChoice(name, value(), {4, 8, 16});
        else if (name == "--brightness")
            options.brightness = parseChoice(name, value(), {1, 2, 4});
        else if (name == "--final-size")
            options.finalSize = parseChoice(name, value(), {1, 2, 4});
        else if (name == "--quality")
            options.quality = parseRange(name, value(), 1, 100);
        else if (name == "--sheets")
            options.sheetsDir = value();
        else if (name == "--seed")
            options.seed = static_cast<std::uint32_t>(parseRange(name, value(), 0, 0x7FFFFFFF));
        else if (name == "--jobs" || name == "-j")
            options.jobs = parseRange(name, value(), 1, 4096);
        else if (name == "-o" || name == "--output")
            options.output = value();
        else if (name == "--out-dir")
            options.outDir = value();
        else if (name == "--format") {
            // The lookup here only tests that the name is known, so a wrong one fails during
            // parsing; the text itself is what is kept.
            options.format = value();
            if (outputFormatNamed(options.format) == nullptr)
                throw UsageError("invalid value '" + options.format +
                                 "' for --format (expected jpg|png|ppm|bmp|mp4|mov|mkv|webm|gif|webp)");
        } else if (name == "--video-codec") {
            // An empty string in Options means that no codec was asked for, so "--video-codec="
            // has to be refused or it would pass for the default.
            options.videoCodec = value();
            if (options.videoCodec.empty()) throw UsageError("option --video-codec needs a codec name");
        } else if (name == "--crf")
            options.crf = parseRange(name, value(), 0, 63);
        else if (name == "--preset") {
            // Empty stands for the format's default here too, hence the same refusal.
            options.preset = value();
            if (options.preset.empty()) throw UsageError("option --preset needs a preset name");
        } else if (name == "--no-audio") {
            noValue();
            options.audio = false;
        } else if (name == "--steady") {
            noValue();
            options.steady = true;
        } else if (name == "--quiet" || name == "-q") {
            noValue();
            options.quiet = true;
        } else if (name == "--help" || name == "-h") {
            noValue();
            options.help = true;
        } else if (name == "--version") {
            noValue();
            options.version = true;
        } else
            throw UsageError("unknown option " + name);
    }
    // Returning before the checks below lets --help and --version work with no input or output.
    // The other fields may then be incomplete, so a caller has to look at these two flags first. A
    // bad option elsewhere on the line has already thrown by now.
    if (options.help || options.version) return options;
    if (options.inputs.empty()) throw UsageError("no input file given");
    // The two sides are equal both when neither is given and when both are, so one comparison
    // catches the two mistakes. An empty name counts as not given.
    if (options.output.empty() == options.outDir.empty()) throw UsageError("give exactly one of -o OUTPUT and --out-dir DIR");
    if (!options.output.empty() && options.inputs.size() != 1)
        throw UsageError("-o takes exactly one input; use --out-dir for several");
    // Standard input is used up by its first reader, so a second "-" would have nothing left to
    // read. Those after "--" are counted too, since the test goes by the text alone.
    int fromStandardInput = 0;
    for (const auto& input : options.inputs) fromStandardInput += input == kStandardStream ? 1 : 0;
    if (fromStandardInput > 1) throw UsageError("standard input (-) can be read only once");
    return options;
}

// 0 can only mean that --jobs was not given, as the parser accepts nothing below 1.
int jobsToRun(const Options& options) { return options.jobs > 0 ? options.jobs : platform::usableProcessors(); }

std::string usageText() {
    return "usage: quorvex-batch [OPTIONS] INPUT... (-o OUTPUT | --out-dir DIR)\n"
           "Try 'quorvex-batch --help' for more information.\n";
}

// The defaults and ranges in this text are typed by hand: the 8 of --symbol-size and the 80 of
// --quality repeat the initial values in Options, and 1..100 repeats a bound in parseOptions. A
// change there has to be made here as well. An empty folder is shown as "(none known)".
std::string helpText(const std::string& installedSheets) {
    const std::string installed = installedSheets.empty() ? std::string("(none known)") : installedSheets;
    return "usage: quorvex-batch [OPTIONS] INPUT... (-o OUTPUT | --out-dir DIR)\n"
           "\n"
           "Turns pictures into glyph mosaics, as the Quorvex window's \"Convert\" does, and\n"
           "writes the results. It reads what the window opens (bmp, ico, emf, wmf, jpg, jpeg)\n"
           "and png, webp, tif/tiff (first page), gif, heic/heif, avif and the Netpbm files\n"
           "ppm, pgm, pbm, pnm and pam; and videos (mp4, mov, mkv, webm, avi, ...) and\n"
           "animated gif, webp and png, every frame, told from their first bytes.\n"
           "An INPUT of '-' is read from standard input as a still, its kind told from its first bytes.\n"
           "\n"
           "Output:\n"
           "  -o, --output FILE     write the one INPUT's result to FILE; its extension picks the\n"
           "                        format: .jpg/.jpeg (baseline JPEG), .png, .ppm (binary P6) or\n"
           "                        .bmp (24-bit, uncompressed), the last three lossless;\n"
           "                        .mp4, .mov, .mkv (H.264), .webm (VP9), .gif or .webp\n"
           "                        (animated) for moving pictures;\n"
           "                        '-o -' writes to standard output (JPEG unless --format)\n"
           "  -o 'frames/%05d.png'  numbered stills, one a frame from 1: %d or %0Nd is the\n"
           "                        number, %% a percent sign; the extension picks the format\n"
           "  --out-dir DIR         write NAME.jpg into DIR for every INPUT named NAME.EXT,\n"
           "                        creating DIR and its parents when missing\n"
           "  --format jpg|png|ppm|bmp|mp4|mov|mkv|webm|gif|webp\n"
           "                        the output format, whatever the name's extension: also\n"
           "                        what --out-dir writes (NAME.png, ...) and '-o -' sends\n"
           "A moving INPUT written to a still format gives its first frame; a still INPUT written\n"
           "to a moving format or numbered stills gives one frame.\n"
           "\n"
           "Mosaic (defaults are the window's initial choices):\n"
           "  --symbol-size 4|8|16  side of a cell in result pixels (8)\n"
           "  --brightness 1|2|4    brightness factor (1)\n"
           "  --final-size 1|2|4    result size over source size (1)\n"
           "  --quality 1..100      JPEG quality, and WebP's (80)\n"
           "  --sheets DIR          folder of the glyph sheets quorvex.bmp, quorvex2.bmp,\n"
           "                        quorvex3.bmp and quorvex4.bmp; without it, the working\n"
           "                        directory when it holds any of them, else the folder\n"
           "                        installed with the program, here:\n"
           "                        " +
           installed +
           "\n"
           "  --seed N              make the tile choices reproducible: the same input, options\n"
           "                        and seed give the same output, byte for byte (for videos,\n"
           "                        the same frames; see the manual for which encoders)\n"
           "\n"
           "Moving pictures:\n"
           "  --video-codec NAME    any video encoder the FFmpeg libraries have (libx264,\n"
           "                        libx265, libvpx-vp9, libaom-av1, ffv1, ...)\n"
           "  --crf N               constant quality 0..63, where the encoder knows it\n"
           "  --preset NAME         the encoder's preset (ultrafast ... veryslow for libx264)\n"
           "  --no-audio            leave the sound out (it is copied, or re-encoded when the\n"
           "                        output container cannot hold it)\n"
           "  --steady              each cell keeps its tile set from frame to frame (less\n"
           "                        flicker, smaller files); without it every frame draws anew\n"
           "\n"
           "Running:\n"
           "  -j, --jobs N          convert up to N files at once (one per processor it may\n"
           "                        run on), each started only when its memory fits beside\n"
           "                        the others'\n"
           "  -q, --quiet           no progress bar\n"
           "  -h, --help            this text\n"
           "  --version             the program's version\n"
           "\n"
           "Failures are reported as 'INPUT: MESSAGE' and the other files go on; a failed or\n"
           "interrupted (Ctrl+C) file leaves no output behind. Exit status: 0 when every file was\n"
           "converted and written, 1 when any failed (a glyph sheet that cannot be read counts),\n"
           "2 for a command line that cannot be followed.\n"
           "\n"
           "Examples:\n"
           "  quorvex-batch --final-size 4 --symbol-size 8 --out-dir mosaics photos/*.jpg\n"
           "  quorvex-batch --seed 1 --crf 20 clip.mp4 -o mosaic.mp4      (with its sound)\n"
           "  quorvex-batch --steady animation.gif -o mosaic.gif\n"
           "  quorvex-batch clip.mp4 -o 'frames/%05d.png'\n";
}

}  // namespace cli
