// The PPD default rewriting and the AutoConfigure set-up of a queue's PPD.
#include "cups/ppd_defaults.h"

#include <string>
#include <vector>

#include <cups/cups.h>
#include <gtest/gtest.h>

namespace bidicups {
namespace {

// A queue PPD as the IPP generator writes it, cut down: Letter, no duplexer, one
// multi-line value that holds a line looking like a default.
constexpr char kPpd[] =
    "*PPD-Adobe: \"4.3\"\n"
    "*% a comment: *DefaultPageSize: A5\n"
    "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n"
    "*OpenUI *PageSize/Media Size: PickOne\n"
    "*OrderDependency: 10 AnySetup *PageSize\n"
    "*DefaultPageSize: Letter\n"
    "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*PageSize A5/A5: \"<</PageSize[420 595]>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion/Media Size: PickOne\n"
    "*DefaultPageRegion: Letter\n"
    "*PageRegion Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
    "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*PageRegion A5/A5: \"<</PageSize[420 595]>>setpagedevice\"\n"
    "*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: Letter\n"
    "*ImageableArea Letter/US Letter: \"18 36 594 756\"\n"
    "*ImageableArea A4/A4: \"18 36 577 806\"\n"
    "*DefaultPaperDimension: Letter\n"
    "*PaperDimension Letter/US Letter: \"612 792\"\n"
    "*PaperDimension A4/A4: \"595 842\"\n"
    "*OpenUI *Duplex/2-Sided Printing: PickOne\n"
    "*DefaultDuplex:   None  \n"
    "*Duplex None/Off: \"<</Duplex false>>setpagedevice\"\n"
    "*Duplex DuplexNoTumble/Long-Edge: \"\n"
    "  <</Duplex true/Tumble false>>setpagedevice\n"
    "*DefaultDuplex: DuplexTumble\n"
    "\"\n"
    "*End\n"
    "*Duplex DuplexTumble/Short-Edge: \"<</Duplex true/Tumble true>>setpagedevice\"\n"
    "*CloseUI: *Duplex\n"
    "*OpenUI *ColorModel/Color Mode: PickOne\n"
    "*DefaultColorModel: Gray\n"
    "*ColorModel Gray/Grayscale: \"\"\n"
    "*ColorModel RGB/Color: \"\"\n"
    "*CloseUI: *ColorModel\n"
    "*OpenGroup: InstallableOptions/Installable Options\n"
    "*OpenUI *OptionDuplex/Duplex Unit: Boolean\n"
    "*DefaultOptionDuplex: False\n"
    "*OptionDuplex True/Installed: \"\"\n"
    "*OptionDuplex False/Not Installed: \"\"\n"
    "*CloseUI: *OptionDuplex\n"
    "*OpenUI *OptionNoDefault/Tray: Boolean\n"
    "*OptionNoDefault True/Installed: \"\"\n"
    "*CloseUI: *OptionNoDefault\n"
    "*CloseGroup: InstallableOptions\n";

// Flattens the changes in plan order into text such as "PageSize:Letter->A4 ". Each entry ends in
// a space, so the expected strings do as well.
std::string Changes(const Plan& plan) {
  std::string text;
  for (const Change& change : plan.changes) {
    text += change.keyword + ":" + change.old_value + "->" + change.new_value + " ";
  }
  return text;
}

// Nine answers for eight keywords, since ColorModel comes twice. A leading '*' is accepted, as in
// "*Duplex". Skipped answers are listed where their keyword first appeared, so ColorModel=Bogus
// comes before copies although it was given later.
TEST(PpdDefaults, PlansOnlyWhatThePpdHas) {
  const std::vector<Answer> answers = {
      {"PageSize", "A4"},          {"*Duplex", "DuplexNoTumble"}, {"ColorModel", "Gray"},
      {"OptionDuplex", "True"},    {"copies", "2"},               {"MediaType", "Plain"},
      {"ColorModel", "Bogus"},     {"OptionNoDefault", "True"},   {"OptionTrayTray2", "True"},
  };
  const Plan plan = PlanDefaults(kPpd, answers);
  // PageSize in all four; Duplex from its first default line (the one in the quoted value
  // is no default); ColorModel's later answer (no such choice) wins over the unchanged one.
  EXPECT_EQ(Changes(plan),
            "PageSize:Letter->A4 PageRegion:Letter->A4 ImageableArea:Letter->A4 "
            "PaperDimension:Letter->A4 Duplex:None->DuplexNoTumble OptionDuplex:False->True ");
  std::vector<std::string> skipped;
  for (const Skipped& s : plan.skipped) skipped.push_back(s.keyword + "=" + s.value + ": " + s.reason);
  EXPECT_EQ(skipped, (std::vector<std::string>{
                         "ColorModel=Bogus: the PPD's ColorModel has no choice Bogus",
                         "copies=2: the PPD has no option copies",
                         "MediaType=Plain: the PPD has no option MediaType",
                         "OptionNoDefault=True: the PPD has no *DefaultOptionNoDefault line",
                         "OptionTrayTray2=True: the PPD has no option OptionTrayTray2",
                     }));
  // The comment that looks like a default and the value spanning several lines are valid PPD text
  // and must not be reported.
  EXPECT_TRUE(plan.problems.empty());
}

// An answer equal to the present default lands in neither list. Duplex shows that the blanks
// around the value in "*DefaultDuplex:   None  " do not count in the comparison.
TEST(PpdDefaults, UnchangedValuesAreNoChange) {
  const Plan plan = PlanDefaults(kPpd, {{"PageSize", "Letter"}, {"ColorModel", "Gray"},
                                        {"OptionDuplex", "False"}, {"Duplex", "None"}});
  EXPECT_TRUE(plan.changes.empty());
  EXPECT_TRUE(plan.skipped.empty());
  EXPECT_EQ(PpdLines(plan.changes), "");
}

TEST(PpdDefaults, APageSizeMissingFromOneOfTheFourIsSkippedWhole) {
  // A5 has no *ImageableArea and no *PaperDimension entry.
  const Plan plan = PlanDefaults(kPpd, {{"PageSize", "A5"}});
  // PageSize and PageRegion do list A5, yet they are not changed either: a partial change would
  // leave the four defaults naming different sizes.
  EXPECT_TRUE(plan.changes.empty());
  ASSERT_EQ(plan.skipped.size(), 1u);
  EXPECT_EQ(plan.skipped[0].reason, "the PPD's ImageableArea has no entry A5");
}

// This PPD has no default for PageRegion or ImageableArea, and that does not block the change.
// Only a default that is present but has no entry for the new size does so, as in the test above.
TEST(PpdDefaults, APageSizeSetsOnlyTheDefaultsThePpdHas) {
  const std::string ppd =
      "*PPD-Adobe: \"4.3\"\n*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n"
      "*PageSize Letter: \"\"\n*PageSize A4: \"\"\n*CloseUI: *PageSize\n"
      "*DefaultPaperDimension: Letter\n*PaperDimension Letter: \"612 792\"\n"
      "*PaperDimension A4: \"595 842\"\n";
  EXPECT_EQ(Changes(PlanDefaults(ppd, {{"PageSize", "A4"}})),
            "PageSize:Letter->A4 PaperDimension:Letter->A4 ");
}

TEST(PpdDefaults, HostileAnswersNeverReachALine) {
  // A value that would add a PPD line or a second option; a keyword with a space.
  const std::string ppd = std::string(kPpd) + "*OpenUI *Evil: PickOne\n*DefaultEvil: A\n"
                          "*Evil A: \"\"\n*Evil B\"x: \"\"\n*CloseUI: *Evil\n";
  // Each answer fails in its own way: a line break in the value, a space in the keyword, a quote
  // in the value, and an empty value. The PPD does list the choice B"x, so being a listed choice
  // is not enough to be accepted.
  const Plan plan = PlanDefaults(ppd, {{"Duplex", "None\n*cupsFilter2: \"x\""},
                                       {"Page Size", "A4"},
                                       {"Evil", "B\"x"},
                                       {"PageSize", ""}});
  EXPECT_TRUE(plan.changes.empty());
  // Refused answers are reported as skipped, not dropped without a trace.
  EXPECT_EQ(plan.skipped.size(), 4u);
}

TEST(PpdDefaults, PpdLinesAndQuoting) {
  // The fields of a change are keyword, old value and new value; the old value does not appear in
  // the output.
  EXPECT_EQ(PpdLines({{"PageSize", "Letter", "A4"}, {"OptionDuplex", "False", "True"}}),
            "PPD: DefaultPageSize=A4\nPPD: DefaultOptionDuplex=True\n");
  const std::pair<const char*, const char*> cases[] = {
      {"A4", "A4"},
      {"na_letter_8.5x11in", "na_letter_8.5x11in"},
      {"600x300dpi", "600x300dpi"},
      {"Custom.8x10in", "Custom.8x10in"},
      {"a=b", "\"a=b\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"{x}", "\"{x}\""},
      {"", "\"\""},
  };
  for (const auto& [value, quoted] : cases) {
    EXPECT_EQ(QuoteOptionValue(value), quoted) << value;
    // cupsd reads a PPD: line with cupsParseOptions: the value comes back as it was.
    cups_option_t* options = nullptr;
    // The second option shows where the value ends. A wrongly quoted value could swallow DefaultY
    // or break into more options, and the count would no longer be 2.
    const std::string line = std::string("DefaultX=") + quoted + " DefaultY=1";
    const int count = cupsParseOptions(line.c_str(), 0, &options);
    EXPECT_EQ(count, 2) << line;
    const char* parsed = cupsGetOption("DefaultX", count, options);
    // parsed points into the options array, so it has to be compared before cupsFreeOptions.
    EXPECT_STREQ(parsed, value) << line;
    cupsFreeOptions(count, options);
  }
}

TEST(PpdDefaults, RewriteChangesOnlyTheDefaultValues) {
  const Plan plan = PlanDefaults(kPpd, {{"PageSize", "A4"}, {"Duplex", "DuplexTumble"},
                                        {"OptionDuplex", "True"}});
  // The expected text is the original with six values replaced, so a change to any other byte
  // fails the comparison, including one to the default-like line inside the quoted Duplex value.
  std::string expected = kPpd;
  const auto replace = [&](const std::string& from, const std::string& to) {
    const size_t at = expected.find(from);
    // ASSERT_NE leaves just the lambda, not the test; the failure is still recorded and the text
    // stays as it was.
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("*DefaultPageSize: Letter\n", "*DefaultPageSize: A4\n");
  replace("*DefaultPageRegion: Letter\n", "*DefaultPageRegion: A4\n");
  replace("*DefaultImageableArea: Letter\n", "*DefaultImageableArea: A4\n");
  replace("*DefaultPaperDimension: Letter\n", "*DefaultPaperDimension: A4\n");
  // The blanks on both sides of the old value are kept.
  replace("*DefaultDuplex:   None  \n", "*DefaultDuplex:   DuplexTumble  \n");
  replace("*DefaultOptionDuplex: False\n", "*DefaultOptionDuplex: True\n");
  EXPECT_EQ(RewritePpd(kPpd, plan.changes), expected);

  // CR LF line ends and a default without a value.
  const std::string crlf = "*PPD-Adobe: \"4.3\"\r\n*OpenUI *InputSlot: PickOne\r\n"
                           "*DefaultInputSlot:\r\n*InputSlot Tray1: \"\"\r\n*CloseUI: *InputSlot\r\n";
  // With no old value the new one goes straight after the colon, without a space, and the carriage
  // return stays behind it.
  const Plan slot = PlanDefaults(crlf, {{"InputSlot", "Tray1"}});
  ASSERT_EQ(slot.changes.size(), 1u);
  EXPECT_EQ(slot.changes[0].old_value, "");
  EXPECT_EQ(RewritePpd(crlf, slot.changes),
            "*PPD-Adobe: \"4.3\"\r\n*OpenUI *InputSlot: PickOne\r\n"
            "*DefaultInputSlot:Tray1\r\n*InputSlot Tray1: \"\"\r\n*CloseUI: *InputSlot\r\n");
}

TEST(PpdDefaults, MalformedPpdIsReportedNeverTrusted) {
  const std::string ppd =
      "*PPD-Adobe: \"4.3\"\n"
      "*OpenUI PageSize: PickOne\n"          // no '*' before the option keyword
      "*\n"                                  // no keyword
      "*Bad\x01Key: x\n"                     // control character
      "*OpenUI *Duplex: PickOne\n*DefaultDuplex: None\n*Duplex None: \"\"\n"
      "*Duplex DuplexTumble: \"never ends\n"
      "*DefaultDuplex: x\n";
  const Plan plan = PlanDefaults(ppd, {{"PageSize", "A4"}, {"Duplex", "DuplexTumble"}});
  // The fourth problem, after the three marked lines, is the quoted value that never closes.
  EXPECT_EQ(plan.problems.size(), 4u);
  // DuplexTumble still counts as a choice although its own value never closes. The old value is
  // None, from the default line ahead of the open quote.
  EXPECT_EQ(Changes(plan), "Duplex:None->DuplexTumble ");
  ASSERT_EQ(plan.skipped.size(), 1u);
  EXPECT_EQ(plan.skipped[0].keyword, "PageSize");

  // Every prefix and a run of bytes of every value: no crash, no change out of thin air.
  const std::string whole = kPpd;
  // Steps of 7 bytes make the cuts fall inside keywords, values and quotes as well as at line
  // ends. A short prefix may give no change at all; one that does appear must be to A4. The
  // rewritten text is not compared, since here the call just has to return.
  for (size_t size = 0; size <= whole.size(); size += 7) {
    const Plan cut = PlanDefaults(whole.substr(0, size), {{"PageSize", "A4"}});
    for (const Change& change : cut.changes) EXPECT_EQ(change.new_value, "A4");
    RewritePpd(whole.substr(0, size), cut.changes);
  }
  std::string noise;
  // 131 is odd, so i * 131 + 7 passes through all 256 byte values before it repeats: 7, 138, 13
  // and so on, 16 rounds in 4096 bytes. Zero bytes and line breaks are among them, and the input
  // is the same on every run.
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 131 + 7) % 256);
  const Plan none = PlanDefaults(noise, {{"PageSize", "A4"}});
  EXPECT_TRUE(none.changes.empty());
  // Without changes the rewrite must return its input byte for byte, even when that is not a PPD.
  EXPECT_EQ(RewritePpd(noise, none.changes), noise);
}

// New lines follow the style of the PPD: cupsFilter where it has only old filter lines, and CR LF
// where it uses that. An existing command list is extended, not replaced. A PPD with no filter
// lines also gets a PostScript pass-through line next to the command filter.
TEST(AddAutoConfigure, AddsWhatCupsNeedsOnce) {
  struct Case {
    const char* name;
    std::string ppd;
    std::string expected;
  };
  const Case cases[] = {
      {"filter2 lines",
       "*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/pdf application/pdf 0 -\"\n",
       "*PPD-Adobe: \"4.3\"\n*cupsCommands: \"AutoConfigure\"\n"
       "*cupsFilter2: \"application/vnd.cups-command application/postscript 0 bidi-autoconfigure\"\n"
       "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n"},
      {"old filter lines, commands present, CR LF",
       "*PPD-Adobe: \"4.3\"\r\n*cupsFilter: \"application/vnd.cups-raster 0 x\"\r\n"
       "*cupsCommands: \"Clean PrintSelfTestPage\"\r\n",
       "*PPD-Adobe: \"4.3\"\r\n*cupsFilter: \"application/vnd.cups-command 0 bidi-autoconfigure\"\r\n"
       "*cupsFilter: \"application/vnd.cups-raster 0 x\"\r\n"
       "*cupsCommands: \"Clean PrintSelfTestPage AutoConfigure\"\r\n"},
      {"no filters",
       "*PPD-Adobe: \"4.3\"\n*cupsCommands: \"AutoConfigure\"\n",
       "*PPD-Adobe: \"4.3\"\n"
       "*cupsFilter2: \"application/vnd.cups-command application/postscript 0 bidi-autoconfigure\"\n"
       "*cupsFilter2: \"application/vnd.cups-postscript application/postscript 0 -\"\n"
       "*cupsCommands: \"AutoConfigure\"\n"},
  };
  for (const Case& c : cases) {
    std::string out, problem, again;
    bool changed = false;
    // A failure ends the test here, because the second pass below needs a valid out.
    ASSERT_TRUE(AddAutoConfigure(c.ppd, &out, &changed, &problem)) << c.name << problem;
    EXPECT_TRUE(changed) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
    // Feeding the output back in must change nothing, so that setting up a queue twice does not
    // double the lines. changed is still true from the first call, so the second call has to write
    // false itself.
    ASSERT_TRUE(AddAutoConfigure(out, &again, &changed, &problem)) << c.name;
    EXPECT_FALSE(changed) << c.name;
    EXPECT_EQ(again, out) << c.name;
  }
  std::string out, problem;
  bool changed = false;
  // Text without a PPD header is refused, and so is a cupsCommands value that runs over a line
  // end, which is not edited.
  EXPECT_FALSE(AddAutoConfigure("garbage\n", &out, &changed, &problem));
  EXPECT_FALSE(AddAutoConfigure("*PPD-Adobe: \"4.3\"\n*cupsCommands: \"Clean\n\"\n", &out,
                                &changed, &problem));
  // Neither refusal may report a change.
  EXPECT_FALSE(changed);
}

}  // namespace
}  // namespace bidicups
