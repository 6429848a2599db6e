// The link's state for Prometheus: the exposition text of each state, label
// values, file names, and the file a run writes after every probe.
#include <gtest/gtest.h>

#include <set>

#include "DateTime.h"
#include "FakeEnvironment.h"
#include "TextfileExport.h"

namespace {

// Checks the text, the file names and the written files in two layers. The first tests call
// ExpositionText, LabelValue, TextfileName and UnixSeconds directly on hand-filled metrics and
// strings. The TextfileRun tests then run the whole program against a TFakeEnvironment with a
// scripted series of probes and read the recorded FileWrites back through SampleValue. Script,
// settings, echo address and clock offset must be set before Run, which plays the series to its
// end.
const std::string Labels = R"({target="gw",address="10.0.0.1",host="watch"})";

// Builds the three lines expected of one metric. The labels are those of GwMetrics, so it fits
// only texts whose target, address and host are left as they are there.
std::string Metric(const std::string& name, const std::string& type, const std::string& help,
                   const std::string& value) {
  return "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + Labels +
         " " + value + "\n";
}

// The names of the samples in a text, in order.
std::vector<std::string> SampleNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  // Each line must end in a newline: a last line without one is not looked at.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (text[start] != '#') names.push_back(text.substr(start, text.find('{', start) - start));
  }
  return names;
}

// The value of a sample of a text; "(none)" when it has none of the name.
std::string SampleValue(const std::string& text, const std::string& name) {
  // The newline in front and the brace behind keep the HELP and TYPE lines, and longer names that
  // contain this one, from matching. A sample on the very first line would be missed, but its HELP
  // line comes before it.
  const size_t at = text.find("\n" + name + "{");
  if (at == std::string::npos) return "(none)";
  const size_t value = text.find("} ", at) + 2;
  return text.substr(value, text.find('\n', value) - value);
}

TLinkMetrics GwMetrics() {
  TLinkMetrics metrics;
  metrics.Target = "gw";
  metrics.Address = "10.0.0.1";
  metrics.Host = "watch";
  metrics.StartSeconds = 1797206400.25;
  return metrics;
}

const std::vector<std::string> Counters = {
    "vorlind_probes_sent_total", "vorlind_probes_answered_total", "vorlind_probes_lost_total",
    "vorlind_probes_failed_total"};

// Adds the samples that are there in every state, in the order of the text. Names({}) is thus the
// text before the first completed probe.
std::vector<std::string> Names(std::vector<std::string> first) {
  first.insert(first.end(), Counters.begin(), Counters.end());
  first.push_back("vorlind_start_timestamp_seconds");
  return first;
}

// ---- The text ------------------------------------------------------------------

TEST(TextfileExport, TheWholeTextOfAnUpLink) {
  TLinkMetrics metrics = GwMetrics();
  metrics.bProbeCompleted = true;
  metrics.bLinkUp = true;
  // 0.6 ms past the second: the text must round to .001, not cut to .000.
  metrics.LastChangeSeconds = 1797206403.0006;
  metrics.LastProbeDurationSeconds = 0.0012;
  metrics.Sent = 12;
  metrics.Answered = 9;
  metrics.Lost = 2;
  metrics.Failed = 1;
  const std::string expected =
      Metric("vorlind_link_up", "gauge",
             "Whether the last probe found the link up (1) or down (0); left out while the last "
             "probe failed.",
             "1") +
      Metric("vorlind_link_last_change_timestamp_seconds", "gauge",
             "When the link last changed state (the first probe included): the time of the "
             "monitor's line that told it.",
             "1797206403.001") +
      Metric("vorlind_last_probe_duration_seconds", "gauge",
             "The time of the last completed probe, as its line's Time= shows it: from before the "
             "name look-up until the answer or the end of the 5 s wait.",
             "0.001200") +
      Metric("vorlind_probes_sent_total", "counter", "Probes sent since the monitor started.",
             "12") +
      Metric("vorlind_probes_answered_total", "counter",
             "Probes answered by an echo reply since the monitor started.", "9") +
      Metric("vorlind_probes_lost_total", "counter",
             "Probes that got no echo reply since the monitor started: no answer in time, or an "
             "ICMP error.",
             "2") +
      Metric("vorlind_probes_failed_total", "counter",
             "Probes that failed before they completed since the monitor started: a name that "
             "does not resolve, no socket, a network that cannot be reached.",
             "1") +
      Metric("vorlind_start_timestamp_seconds", "gauge", "When the monitor started.",
             "1797206400.250");
  EXPECT_EQ(ExpositionText(metrics), expected);
}

// The link's state only while it is known; when and how long the last
// probe was once one has completed.
TEST(TextfileExport, WhatEachStateShows) {
  struct TCase {
    const char* Name;
    bool bCompleted, bFailed, bUp;
    std::vector<std::string> Samples;
    const char* LinkUp;
  };
  const std::vector<std::string> known = {"vorlind_link_up",
                                          "vorlind_link_last_change_timestamp_seconds",
                                          "vorlind_last_probe_duration_seconds"};
  const std::vector<std::string> unknown = {"vorlind_link_last_change_timestamp_seconds",
                                            "vorlind_last_probe_duration_seconds"};
  // In the last two rows bUp keeps what the last completed probe found, and the failure alone
  // takes vorlind_link_up out; the change time and the duration stay.
  const TCase cases[] = {
      {"before the first probe", false, false, false, Names({}), "(none)"},
      {"no probe completed, the last failed", false, true, false, Names({}), "(none)"},
      {"up", true, false, true, Names(known), "1"},
      {"down", true, false, false, Names(known), "0"},
      {"up, then a failure", true, true, true, Names(unknown), "(none)"},
      {"down, then a failure", true, true, false, Names(unknown), "(none)"},
  };
  for (const TCase& c : cases) {
    TLinkMetrics metrics = GwMetrics();
    metrics.bProbeCompleted = c.bCompleted;
    metrics.bLastProbeFailed = c.bFailed;
    metrics.bLinkUp = c.bUp;
    const std::string text = ExpositionText(metrics);
    EXPECT_EQ(SampleNames(text), c.Samples) << c.Name;
    EXPECT_EQ(SampleValue(text, "vorlind_link_up"), c.LinkUp) << c.Name;
    EXPECT_EQ(SampleValue(text, "vorlind_probes_sent_total"), "0") << c.Name;
  }
}

TEST(TextfileExport, LabelValuesAreEscapedAndValidUtf8) {
  // Backslash, quote and newline get a backslash; carriage return, tab and NUL pass as they are.
  // In invalid UTF-8 each bad byte becomes one U+FFFD (EF BF BD): the cut E2 82 gives two, the
  // surrogate ED A0 80 three. The NUL row gives its length, as a string made from the literal
  // alone would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"gw-1.example.net", "gw-1.example.net"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {R"(a\b)", R"(a\\b)"},
      {R"(say "hi")", R"(say \"hi\")"},
      {"two\nlines", R"(two\nlines)"},
      {"cr\rtab\t", "cr\rtab\t"},
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"bad\xFFz", "bad\xEF\xBF\xBDz"},
      {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong\xC0\xAF", "overlong\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond\xF4\x90\x80\x80", "beyond\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("nul\0!", 5), std::string("nul\0!", 5)},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(LabelValue(text), value) << text;
  TLinkMetrics metrics = GwMetrics();
  // Unescaped, this target would close its label and put vorlind_link_up on a line of its own.
  metrics.Target = "x\"}\nvorlind_link_up 1";
  const std::string text = ExpositionText(metrics);
  EXPECT_EQ(SampleNames(text), Names({})) << "a target cannot add a sample";
  EXPECT_NE(text.find(R"({target="x\"}\nvorlind_link_up 1",address=)"), std::string::npos);
}

// ---- The file's name -----------------------------------------------------------

std::string Decoded(std::string name) {
  // Takes off the 8 characters of "vorlind_" and the 5 of ".prom", 13 in all: vorlind_gw1.prom has
  // 16 and leaves gw1.
  name = name.substr(8, name.size() - 13);
  std::string target;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      target += name[i];
    } else {
      // Two hex digits give one byte: %3A is 58, the colon. With the loop's own step, the 2 added
      // below passes the whole triplet.
      target += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return target;
}

TEST(TextfileExport, FileNamesHoldNoSeparatorAndDecodeToTheTarget) {
  // Letters, digits, dot, hyphen and underscore stay; the other bytes become a percent sign and
  // two capital hex digits. The percent sign is escaped too, or a name could not be decoded
  // without doubt. The prefix keeps ".." from being the name of a folder.
  const std::pair<std::string, std::string> cases[] = {
      {"gw1", "vorlind_gw1.prom"},
      {"Gw-1.example_net", "vorlind_Gw-1.example_net.prom"},
      {"10.0.0.1", "vorlind_10.0.0.1.prom"},
      {"2001:db8::2", "vorlind_2001%3Adb8%3A%3A2.prom"},
      {"fe80::1%eth0", "vorlind_fe80%3A%3A1%25eth0.prom"},
      {"..", "vorlind_...prom"},
      {"../../etc/passwd", "vorlind_..%2F..%2Fetc%2Fpasswd.prom"},
      {"a\\b", "vorlind_a%5Cb.prom"},
      {"x\ny\r\t\x01\x7F", "vorlind_x%0Ay%0D%09%01%7F.prom"},
      {"a b~c*?", "vorlind_a%20b%7Ec%2A%3F.prom"},
      {"gr\xC3\xBC\xC3\x9F", "vorlind_gr%C3%BC%C3%9F.prom"},
      {"x.prom", "vorlind_x.prom.prom"},
  };
  for (const auto& [target, name] : cases) {
    EXPECT_EQ(TextfileName(target), name) << target;
    EXPECT_EQ(Decoded(name), target);
  }
}

// Long targets keep their beginning and a hash of the whole; no triplet is
// cut, and no two of them share a name.
TEST(TextfileExport, LongTargetsGetNamesOfTheirOwnThatFit) {
  std::set<std::string> names;
  // The escaped colons try the cut at each place of a triplet. Of 200 characters 22 are the ending
  // and 8 the prefix, which leaves 170: with colons alone that is 2 characters into a triplet,
  // after 61 letters 1, and after 62 it falls between two.
  for (const std::string& base :
       {std::string(300, 'a'), std::string(100, ':'), std::string(61, 'b') + std::string(100, ':'),
        std::string(62, 'b') + std::string(100, ':')}) {
    // x and y stand beyond the part that is kept, so only the hash can tell the two names apart.
    for (const char last : {'x', 'y'}) {
      const std::string name = TextfileName(base + last);
      EXPECT_LE(name.size(), 200u) << name;
      // The ending is the tilde, 16 characters and ".prom", 22 in all. A tilde in a target is
      // written %7E, so this one marks a shortened name.
      EXPECT_EQ(name.substr(name.size() - 22, 1), "~") << name;
      const std::string kept = name.substr(0, name.size() - 22);
      // A percent sign among the last two characters would have lost a digit; a whole triplet has
      // it third from the end. The size test keeps the subtraction from wrapping.
      EXPECT_TRUE(kept.size() < 3 || kept.find('%', kept.size() - 2) == std::string::npos)
          << "a triplet is cut: " << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names.size(), 8u);
  const std::string fits(187, 'c');  // "vorlind_" and ".prom" make 200
  EXPECT_EQ(TextfileName(fits), "vorlind_" + fits + ".prom");
  // One more letter would make 201, so the name is shortened, to exactly the limit.
  EXPECT_EQ(TextfileName(fits + "c").size(), 200u);
}

// The second argument is how far local time is ahead of UTC, in seconds, and is taken off:
// 1797336000 - 3600 = 1797332400. Five and a half hours behind adds 19800 instead.
TEST(TextfileExport, UnixSecondsOfALocalDateTime) {
  const double noon = EncodeDateTime({2026, 12, 15, 12, 0, 0, 0});
  EXPECT_DOUBLE_EQ(UnixSeconds(noon, 0), 1797336000.0);
  EXPECT_DOUBLE_EQ(UnixSeconds(noon, 3600), 1797332400.0);
  EXPECT_DOUBLE_EQ(UnixSeconds(noon, -5 * 3600 - 1800), 1797355800.0);
  EXPECT_NEAR(UnixSeconds(EncodeDateTime({1970, 1, 1, 0, 0, 1, 500}), 0), 1.5, 1e-6);
}

// ---- A run's file ----------------------------------------------------------------

std::vector<std::string> Values(const TFakeEnvironment& fake, const std::string& name) {
  std::vector<std::string> values;
  // One entry for each write, in order; a text without the sample gives "(none)", so the places
  // still match the probes.
  for (const auto& write : fake.FileWrites) values.push_back(SampleValue(write.second, name));
  return values;
}

std::vector<std::string> Texts(std::initializer_list<const char*> texts) {
  return {texts.begin(), texts.end()};
}

TEST(TextfileRun, WithoutTheFolderNoFileIsWritten) {
  TFakeEnvironment fake;
  fake.Script = {Up(), Down(), Fails("Socket Error # 10051\r\nNetwork is unreachable."), Up()};
  fake.Run({"gw"});
  EXPECT_TRUE(fake.FileWrites.empty());
}

// A file before the first probe and after every probe, the counters of the
// statistics, the link's state and its last change as the lines tell them.
TEST(TextfileRun, AFileBeforeTheFirstProbeAndAfterEachProbe) {
  TFakeEnvironment fake;
  fake.Settings[TextfileFolderVariable] = "/var/lib/prometheus/node-exporter";
  fake.FakeClock.Offset = 3600;
  fake.Script = {Fails("Socket Error # 11001\r\nHost not found."), Up(2), Down(), Up(3)};
  fake.Run({"gw", "-s"});
  // One write before the first probe and one after each of the four.
  ASSERT_EQ(fake.FileWrites.size(), 5u);
  for (size_t i = 0; i < fake.FileWrites.size(); ++i) {
    const auto& [path, text] = fake.FileWrites[i];
    EXPECT_EQ(path, "/var/lib/prometheus/node-exporter/vorlind_gw.prom");
    // Writes 0 and 1 come before any probe has completed, as the script begins with a failure, so
    // their address is empty.
    const std::string labels = "{target=\"gw\",address=\"" + std::string(i < 2 ? "" : "10.0.0.1") +
                               "\",host=\"" + LabelValue(GlobalSettings.HostName) + "\"}";
    EXPECT_NE(text.find(labels), std::string::npos) << "the address once a probe completed";
  }
  // In each column sent is the sum of answered, lost and failed: at the end 4 = 2 + 1 + 1.
  EXPECT_EQ(Values(fake, "vorlind_probes_sent_total"), Texts({"0", "1", "2", "3", "4"}));
  EXPECT_EQ(Values(fake, "vorlind_probes_answered_total"), Texts({"0", "0", "1", "1", "2"}));
  EXPECT_EQ(Values(fake, "vorlind_probes_lost_total"), Texts({"0", "0", "0", "1", "1"}));
  EXPECT_EQ(Values(fake, "vorlind_probes_failed_total"), Texts({"0", "1", "1", "1", "1"}));
  EXPECT_EQ(Values(fake, "vorlind_link_up"), Texts({"(none)", "(none)", "1", "0", "1"}));
  EXPECT_EQ(Values(fake, "vorlind_last_probe_duration_seconds"),
            Texts({"(none)", "(none)", "0.002000", "5.000000", "0.003000"}));
  // The fake clock starts at 2026-12-15 10:00:00 local time, an hour ahead
  // of UTC: 09:00:00 UTC is 1797325200.
  EXPECT_EQ(Values(fake, "vorlind_start_timestamp_seconds"),
            std::vector<std::string>(5, "1797325200.000"));
  // Each change at its line's time, to the millisecond.
  const std::vector<std::string> lines = fake.Lines();
  ASSERT_GE(lines.size(), 8u);
  // The <7> in front belongs to the coloured line before, written behind its line break.
  EXPECT_EQ(lines[5], "<7><10>10:00:00 gw is Up. Bytes Rx=72. Time=2ms. Link change delta=0s.");
  EXPECT_EQ(lines[6], "<7><12>10:00:08 gw is Down. Time=5,000ms. Link change delta=08s.");
  EXPECT_EQ(lines[7], "<7><10>10:00:11 gw is Up. Bytes Rx=72. Time=3ms. Link change delta=03s.");
  // The first answer comes at 10:00:00.002. A pause of 3 s and the wait of 5 s make 10:00:08.002;
  // another pause and 3 ms make 10:00:11.005.
  EXPECT_EQ(Values(fake, "vorlind_link_last_change_timestamp_seconds"),
            Texts({"(none)", "(none)", "1797325200.002", "1797325208.002", "1797325211.005"}));
}

// A probe that repeats the state changes no last-change time; a failure
// hides the state until the next probe completes, and that one is no change.
TEST(TextfileRun, TheLastChangeStaysThroughProbesThatChangeNothing) {
  TFakeEnvironment fake;
  // The slash is already there and must not be doubled; the test above has a folder without one.
  fake.Settings[TextfileFolderVariable] = "out/";
  fake.EchoAddress = "2001:db8::2";
  fake.Script = {Down(), Down(), Fails("Socket Error # 10051\r\nNetwork is unreachable."), Down()};
  fake.Run({"2001:db8::2"});
  ASSERT_EQ(fake.FileWrites.size(), 5u);
  EXPECT_EQ(fake.FileWrites[4].first, "out/vorlind_2001%3Adb8%3A%3A2.prom");
  EXPECT_EQ(Values(fake, "vorlind_link_up"), Texts({"(none)", "0", "0", "(none)", "0"}));
  // No clock offset is set, so 10:00:00 is 1797328800 and the 5 s wait of the first probe makes
  // 1797328805.
  EXPECT_EQ(Values(fake, "vorlind_link_last_change_timestamp_seconds"),
            std::vector<std::string>({"(none)", "1797328805.000", "1797328805.000",
                                      "1797328805.000", "1797328805.000"}));
  EXPECT_NE(fake.FileWrites[4].second.find("address=\"2001:db8::2\""), std::string::npos);
}

// Said once when the file cannot be written, once when it can again; the
// probes and their lines go on as without the file.
TEST(TextfileRun, AFolderThatCannotBeWrittenIsToldOnceAndAgainWhenItCan) {
  TFakeEnvironment fake;
  fake.Settings[TextfileFolderVariable] = "/srv/prom";
  fake.FileFailure = "Permission denied";
  // Clears the failure after the second pause, thus before the third probe: the writes at the
  // start and after probes 1 and 2 fail, the next two succeed.
  fake.FakeClock.AfterSleep = [&fake] {
    if (fake.FakeClock.Sleeps.size() == 2) fake.FileFailure.clear();
  };
  fake.Script = {Up(), Up(), Up(), Up()};
  fake.Run({"gw", "-s"});
  const std::string cannot =
      "The link's state for Prometheus cannot be written in the folder /srv/prom: Permission "
      "denied. The file there is not updated while this lasts; this is told once.";
  const std::string again =
      "The link's state for Prometheus can be written in the folder /srv/prom again.";
  const std::vector<std::string> lines = fake.Lines();
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[3], cannot) << "before the first probe";
  // No <7> in front, as the uncoloured notice before it leaves no marker behind; the same holds
  // after the second notice.
  EXPECT_EQ(lines[4].substr(0, 13), "<10>10:00:00 ");
  EXPECT_EQ(lines[5].substr(0, 16), "<7><10>10:00:03 ");
  EXPECT_EQ(lines[6].substr(0, 16), "<7><10>10:00:06 ");
  EXPECT_EQ(lines[7], "<7>" + again);
  EXPECT_EQ(lines[8].substr(0, 13), "<10>10:00:09 ");
  // Failed attempts are not recorded, so the first text kept is the one after the third probe.
  EXPECT_EQ(fake.FileWrites.size(), 2u);
  EXPECT_EQ(SampleValue(fake.FileWrites[0].second, "vorlind_probes_sent_total"), "3");
  EXPECT_EQ(fake.Posts.size(), 6u)
      << "the start, the four lines and the stop: the file sends nothing";
  EXPECT_TRUE(fake.Reports.empty()) << "and makes no report";
}

}  // namespace
