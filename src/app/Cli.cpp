/*
 * Turns the program's arguments into an Options, or into one error text for the first thing found
 * wrong. The words are first rewritten so that Qt's parser reads them the way this program wants,
 * then the parser collects the values. A second walk over the same rewritten words pairs each
 * --format with its --export, and the numbers are range-checked last. Nothing is acted on here:
 * help and version come back as flags, and the rest of the line must still be valid for them to be
 * returned.
 */
#include "app/Cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>

#include "scan/LogCommands.h"

namespace tw {
namespace {

// Accepts a text only when strtod consumes it to the end, so "4s" fails and "1e3" gives 1000. An
// empty text needs its own test, since strtod stops at its terminator and would pass it as 0.
// "inf" and "nan" parse but are refused as not finite. On failure *out is left unwritten.
bool parseNumber(const char* s, double* out) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a stale value would
  // refuse a good number.
  errno = 0;
  double d = std::strtod(s, &end);
  if (!*s || *end || errno || !std::isfinite(d)) return false;
  *out = d;
  return true;
}

}  // namespace

// The format words listed here appear again in the --format error of parseArgs, while
// logFormatNamed decides what is accepted; a new format has to be added to both texts.
std::string usage() {
  return "usage: tarnwick [--source SPEC] [--headless] [--cycles N] [--interval SECONDS]\n"
         "                [--open FILE] [--save FILE] [--export FILE [--format F]]... [--help] [--version]\n"
         "                [--publish URL] [--sensor ID] [--mqtt-ca FILE] [--mqtt-cert FILE]\n"
         "                [--mqtt-key FILE] [--mqtt-credentials FILE]\n"
         "\n"
         "  --source SPEC     where scans come from:\n"
         "                      nl80211[:IFACE]  the Wi-Fi card (default; no root needed)\n"
         "                      pcap:FILE        replay an 802.11 capture, 4 s of capture time per cycle\n"
         "                      monitor:IFACE    a monitor-mode interface (needs CAP_NET_RAW)\n"
         "                      sim[:SEED]       a simulated neighbourhood, for demos without Wi-Fi\n"
         "                      mqtt[s]://HOST[:PORT]/TOPIC/#  collect the cycles other scanners publish\n"
         "  --headless        no window: each network entering the log is printed as one\n"
         "                    JSON line on stdout; status texts and alerts go to stderr\n"
         "  --cycles N        quit after N scan cycles (0: right after start-up)\n"
         "  --interval S      seconds between scans (default: as set in Preferences, 4)\n"
         "  --open FILE       merge a log after start-up, as Open does: a property-list log,\n"
         "                    a WiGLE CSV or a wi-scan summary, told apart by content\n"
         "  --save FILE       at quit, write the log to FILE as a property-list log\n"
         "  --export FILE     at quit, write the log to FILE; may be given more than once\n"
         "  --format F        the format of the --export before it: wiscan, plist, wigle,\n"
         "                    kml or gpx; without it the suffix decides (.txt .plist .csv\n"
         "                    .kml .gpx), and any other name is a wi-scan summary\n"
         "  --publish URL     publish each cycle to mqtt[s]://[USER@]HOST[:PORT]/TOPIC, as TOPIC/SENSOR\n"
         "  --sensor ID       this scanner's name in the fleet (default: the host name)\n"
         "  --mqtt-ca FILE    CA certificate the broker's is checked against (default: the system's)\n"
         "  --mqtt-cert FILE  client certificate for mutual TLS, with --mqtt-key FILE its key\n"
         "  --mqtt-credentials FILE  first line USER:PASSWORD; $TARNWICK_MQTT_PASSWORD wins over it\n";
}

std::optional<Options> parseArgs(int argc, char** argv, std::string* error) {
  // Callers may pass a null error; they then learn only that parsing failed.
  auto fail = [&](std::string why) -> std::optional<Options> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // Latin-1 maps each byte to one character and back: a file name that is
  // not UTF-8 comes through unchanged.
  auto bytes = [](const QString& s) { return s.toLatin1().toStdString(); };
  // The third argument decides the kind of option: with a value name the parser expects a value,
  // without one it is a switch. named() below relies on the same distinction.
  const QCommandLineOption help("help"), version("version"), headless("headless"), source("source", "", "SPEC"),
      cycles("cycles", "", "N"), interval("interval", "", "SECONDS"), open("open", "", "FILE"),
      save("save", "", "FILE"), exportTo("export", "", "FILE"), format("format", "", "F"), publish("publish", "", "URL"),
      sensor("sensor", "", "ID"), mqttCa("mqtt-ca", "", "FILE"), mqttCert("mqtt-cert", "", "FILE"),
      mqttKey("mqtt-key", "", "FILE"), mqttCredentials("mqtt-credentials", "", "FILE");
  // Both the parser and named() work from this list, so an option declared above but left out here
  // would be refused as unknown.
  const QList<QCommandLineOption> all{help,    version, headless, source,   cycles,  interval,       open,
                                      save,    exportTo, format,  publish, sensor,   mqttCa,  mqttCert, mqttKey,
                                      mqttCredentials};
  // True only for an exact name of the wanted kind: "save" matches with withValue true, "headless"
  // with false, and an empty name matches neither.
  auto named = [&](const QString& name, bool withValue) {
    return std::any_of(all.begin(), all.end(),
                       [&](const auto& o) { return o.names()[0] == name && o.valueName().isEmpty() != withValue; });
  };

  QStringList args;
  // The program name stays at index 0, where the parser expects it; the loops over args therefore
  // start at 1.
  for (int i = 0; i < argc; ++i) args << QString::fromLatin1(argv[i]);
  // What the parser alone would read otherwise. Short options do not
  // combine: "-h" is the one there is, and "--h" is no help. A switch given
  // a value ("--headless=yes") ignores it. "--" does not end the options.
  // The first word that names nothing of ours, as written, is the one an
  // error names. A word that is an option's value is none of these.
  QString stranger;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    // The next word belongs to this option whatever it looks like: in "--save -h" the file is
    // named "-h" and must not become --help. "--save=x" does not match here, as its name still
    // carries the value, and passes through unchanged below.
    if (a.startsWith("--") && named(a.mid(2), true)) {
      ++i;
      continue;
    }
    if (a == "--") return fail("unknown argument: --");
    if (a == "-h") {
      args[i] = "--help";
      continue;
    }
    const QString name = a.startsWith("--") ? a.mid(2).section('=', 0, 0) : QString();
    if (named(name, false)) args[i] = "--" + name;
    else if (stranger.isEmpty() && !(a.startsWith("--") && named(name, true)))
      stranger = a.startsWith("--") ? a.section('=', 0, 0) : a;
  }

  QCommandLineParser parser;
  parser.addOptions(all);
  const bool parsed = parser.parse(args);
  // Unknown names are tested first because they make parse fail too. With those excluded and
  // values already stripped from switches, a failed parse can only mean that the last option lacks
  // its value.
  if (!parser.unknownOptionNames().isEmpty() || (parsed && !parser.positionalArguments().isEmpty()))
    return fail("unknown argument: " + bytes(stranger));
  if (!parsed) return fail(bytes(args.back()) + " needs a value");  // the last word, still waiting for it

  Options o;
  o.help = parser.isSet(help);
  o.version = parser.isSet(version);
  o.headless = parser.isSet(headless);
  // value() gives the last occurrence, so a repeated --save keeps one file, unlike --export, which
  // collects them all. An option not given leaves the default in Options.
  if (parser.isSet(source)) o.source = bytes(parser.value(source));
  if (parser.isSet(open)) o.open = bytes(parser.value(open));
  if (parser.isSet(save)) o.save = bytes(parser.value(save));
  // Which --format follows which --export is in the order of the words, which
  // the parser does not keep; the normalised words do.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    QString name, value;
    if (a.startsWith("--") && a.contains('=')) {
      name = a.mid(2).section('=', 0, 0);
      // Only the first '=' separates name from value: "--export=a=b.csv" names the file "a=b.csv".
      value = a.section('=', 1);
    } else if (a.startsWith("--") && named(a.mid(2), true) && i + 1 < args.size()) {
      name = a.mid(2);
      // Stepping over the value keeps a file called "--export" from being taken for another
      // option.
      value = args[++i];
    }
    if (name == "export") {
      o.exports.push_back({bytes(value), ""});
    } else if (name == "format") {
      // A format belongs to the latest export alone: "--export a.txt --export b --format kml"
      // leaves a.txt to its suffix and writes b as kml.
      const std::string f = bytes(value);
      if (!logFormatNamed(f)) return fail("--format needs one of wiscan, plist, wigle, kml, gpx: " + f);
      if (o.exports.empty()) return fail("--format " + f + " needs an --export before it");
      if (!o.exports.back().format.empty()) return fail("--format given twice for " + o.exports.back().path);
      o.exports.back().format = f;
    }
  }
  // Fields not set here stay empty, which the fleet code reads as "look in the preferences"; an
  // option given an empty value therefore counts as not given.
  for (auto [opt, out] : {std::pair{&publish, &o.publish}, std::pair{&sensor, &o.sensor}, std::pair{&mqttCa, &o.mqttCa},
                          std::pair{&mqttCert, &o.mqttCert}, std::pair{&mqttKey, &o.mqttKey},
                          std::pair{&mqttCredentials, &o.mqttCredentials}})
    if (parser.isSet(*opt)) *out = bytes(parser.value(*opt));
  // Every value is checked, in order, as each occurrence always was; the last one counts.
  for (const QString& given : parser.values(cycles)) {
    const std::string v = bytes(given);
    double d;
    // The parse must come first, since d has no value when it fails. The floor test refuses 2.5,
    // and the upper bound keeps the cast to int within range.
    if (!parseNumber(v.c_str(), &d) || d < 0 || d != std::floor(d) || d > 1e9)
      return fail("--cycles needs a whole number of 0 or more: " + v);
    o.cycles = static_cast<int>(d);
  }
  for (const QString& given : parser.values(interval)) {
    const std::string v = bytes(given);
    double d;
    if (!parseNumber(v.c_str(), &d) || d <= 0 || d > 86400)
      return fail("--interval needs a number of seconds above 0: " + v);
    o.interval = d;
    // Lets "--interval 4" win over the stored preference even though 4 is also the default.
    o.intervalGiven = true;
  }
  return o;
}

}  // namespace tw
