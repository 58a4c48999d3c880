/*
 * Tests two things: the per-camera settings object ConfigLink, and ConfigLinkRegistry, the
 * singleton that maps camera serials to those objects and persists them in the OBS profile.
 * ConfigLink covers position rules, colour presets and image settings, plus how each survives its
 * JSON text. The registry tests share the singleton and the fake frontend's config files. So each
 * test resets both, writes a stored string, loads (often through next_run), creates or finds
 * cameras, saves, and then inspects the raw values under kProfileSection.
 */
#include "config_link.hpp"
#include "config_link_registry.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/obs_host.hpp"

#include <QByteArray>
#include <cfloat>
#include <gtest/gtest.h>
#include <util/config-file.h>

namespace fe = castkit::testing::frontend;
using namespace quintar::wc;
using neb::CJsonObject;

namespace {

// Token defaults to 0, the one token value the tests expect may repeat across positions.
PositionRule pos(const std::string &name, int token = 0, int duration = 0)
{
  return {name, token, duration};
}

// Goes through the text form, serialize then ToString then Parse, so only what is really written
// to JSON comes back.
CJsonObject round_trip(ConfigLink &link)
{
  CJsonObject out;
  link.serialize(out);
  CJsonObject back;
  back.Parse(out.ToString());
  return back;
}

TEST(ConfigLink, PositionRulesKeepNamesAndPositiveTokensUnique)
{
  ConfigLink link;
  EXPECT_TRUE(link.add_position(pos("a", 5)));
  EXPECT_FALSE(link.add_position(pos("b", 5))) << "positive token taken";
  EXPECT_FALSE(link.add_position(pos("a"))) << "name taken";
  EXPECT_FALSE(link.add_position(pos(""))) << "empty name";
  EXPECT_TRUE(link.add_position(pos("b", 0)));
  EXPECT_TRUE(link.add_position(pos("c", 0))) << "token 0 may repeat";

  // Renaming onto another position's name is refused; renaming to a free name is not.
  EXPECT_FALSE(link.update_position("b", pos("a", 0)));
  // Keeping the name "b" is allowed, but token 5 already belongs to "a", so the update is refused;
  // update checks uniqueness against the other positions only.
  EXPECT_FALSE(link.update_position("b", pos("b", 5))) << "token of a";
  EXPECT_TRUE(link.update_position("b", pos("b2", 7)));
  EXPECT_FALSE(link.update_position("missing", pos("x")));

  // Order is a, b2, c here. Moving the first entry returns -1. Moving "c" from index 2 yields a,
  // c, b2 and returns its new index, 1.
  EXPECT_EQ(link.move_up_position("a"), -1);
  EXPECT_EQ(link.move_up_position("c"), 1);
  std::vector<std::string> names;
  for (auto &p : link.get_positions())
    names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "b2"}));

  // Fills up to kMaxPositions; the counts that follow (9 after one removal) mean the cap is 10
  // here.
  for (int i = 0; link.position_count() < kMaxPositions; ++i)
    ASSERT_TRUE(link.add_position(pos("p" + std::to_string(i))));
  EXPECT_TRUE(link.positions_full());
  EXPECT_FALSE(link.add_position(pos("eleventh")));
  // Removal shifts later entries up, so "c" becomes the first position.
  link.remove_position("a");
  EXPECT_EQ(link.position_count(), 9);
  EXPECT_EQ(link.get_positions()[0].name, "c");
}

TEST(ConfigLink, GeneratedNamesFillGaps)
{
  ConfigLink link;
  // With "Position 1" and "Position 3" taken, the lowest free number is chosen, not one past the
  // highest.
  link.add_position(pos("Position 1"));
  link.add_position(pos("Position 3"));
  EXPECT_EQ(link.make_position_name(), "Position 2");

  ColorPreset p;
  // A free base name is returned as is; otherwise " N" is appended with the first free N from 1
  // up.
  EXPECT_EQ(link.make_color_preset_name("B"), "B");
  link.set_color_preset("B", p);
  EXPECT_EQ(link.make_color_preset_name("B"), "B 1");
  link.set_color_preset("B 1", p);
  EXPECT_EQ(link.make_color_preset_name("B"), "B 2");
}

TEST(ConfigLink, ColorPresetsOverwriteCapAndRefuseRenameOntoAnother)
{
  ConfigLink link;
  ColorPreset p;
  p.settings.brightness = 10;
  // An empty key is refused before anything is stored.
  EXPECT_FALSE(link.set_color_preset("", p));
  EXPECT_TRUE(link.set_color_preset("one", p));
  ColorPreset got;
  ASSERT_TRUE(link.get_color_preset("one", got));
  EXPECT_EQ(got.name, "one") << "an empty preset name takes the key";
  p.settings.brightness = 20;
  // Writing over an existing key replaces it and does not count toward the cap, so the count stays
  // 1.
  EXPECT_TRUE(link.set_color_preset("one", p));
  EXPECT_EQ(link.color_preset_count(), 1);
  link.set_color_preset("two", ColorPreset{});
  link.set_color_preset("three", ColorPreset{});
  link.set_color_preset("four", ColorPreset{});
  // Four presets fill the cap; a fifth new key is refused.
  EXPECT_FALSE(link.set_color_preset("five", ColorPreset{}));

  EXPECT_FALSE(link.rename_color_preset("two", "one"));
  // Storing under "two" a preset named "three" would rename it onto an existing preset, so it is
  // refused like rename_color_preset.
  EXPECT_FALSE(link.set_color_preset("two", ColorPreset{"three", {}}));
  EXPECT_TRUE(link.rename_color_preset("two", "deux"));
  EXPECT_TRUE(link.has_color_preset("deux"));
  EXPECT_FALSE(link.has_color_preset("two"));
  EXPECT_EQ(link.move_up_color_preset("one"), -1);
  EXPECT_TRUE(link.remove_color_preset("four"));
  EXPECT_FALSE(link.remove_color_preset("four"));

  // After removing "four", three presets remain, and "one" keeps its latest brightness of 20.
  ConfigLink back(round_trip(link));
  ASSERT_EQ(back.color_preset_count(), 3);
  ASSERT_TRUE(back.get_color_preset("one", got));
  EXPECT_EQ(got.settings.brightness, 20);
}

TEST(ConfigLink, JsonRoundTrip)
{
  struct Case {
    float ev;
  } cases[] = {{1.0f}, {0.5f}, {-1.5f}, {0.0f}};
  // Covers positive, fractional, negative and zero exposure; the whole ImageSettings must compare
  // equal after the round trip.
  for (const Case &c : cases) {
    ConfigLink link;
    ImageSettings s;
    s.exposure_compensation = c.ev;
    s.auto_white_balance = false;
    s.brightness = -7;
    s.shutter_speed = 250;
    link.set_image_settings(s);
    ConfigLink back(round_trip(link));
    EXPECT_EQ(back.image_settings(), s) << "ev " << c.ev;
  }

  ConfigLink link;
  link.add_position(pos("home", 3, 20));
  // Zero is not kept: the written JSON holds 30 for the frequency, and so does the object read
  // back.
  link.set_chatroom_notice_frequency(0);
  link.set_all_gesture(false);
  CJsonObject json = round_trip(link);
  int32_t freq = 0;
  ASSERT_TRUE(json.Get("chatroom_notice_frequency", freq));
  EXPECT_EQ(freq, 30);
  ConfigLink back(json);
  EXPECT_EQ(back.chatroom_notice_frequency(), 30);
  EXPECT_FALSE(back.all_gesture());
  ASSERT_EQ(back.position_count(), 1);
  EXPECT_EQ(back.get_positions()[0].token, 3);
  // The rule's index reads back as -1; only name, token and duration are expected to persist.
  EXPECT_EQ(back.get_positions()[0].index, -1);
}

// Each case gives the stored JSON and the expected all_gesture and brightness after loading. A
// missing or non-integer value leaves the defaults (true, 50), and integer 2 reads as false.
// Brightness 65541 keeps its low 16 bits: 65541 - 65536 = 5.
TEST(ConfigLink, ReadingIsStrictAboutIntegers)
{
  struct Case {
    const char *json;
    bool all_gesture;
    int brightness;
  } cases[] = {
      {R"({"all_gesture":2})", false, 50},
      {R"({})", true, 50},
      {R"({"all_gesture":1.0})", true, 50},
      {R"({"all_gesture":true})", true, 50},
      {R"({"image_settings":{"_5":60}})", true, 60},
      {R"({"image_settings":{"_5":60.5}})", true, 50},
      {R"({"image_settings":{"_5":65541}})", true, 5}, // cut to 16 bits
  };
  for (const Case &c : cases) {
    CJsonObject json;
    ASSERT_TRUE(json.Parse(c.json));
    ConfigLink link(json);
    EXPECT_EQ(link.all_gesture(), c.all_gesture) << c.json;
    EXPECT_EQ(link.image_settings().brightness, c.brightness) << c.json;
  }
}

// The stored exposure is any number; one beyond a float's range reads as the nearest float.
TEST(ConfigLink, StoredExposureReadsIntoAFloat)
{
  // 1e39 exceeds a float and 1e400 exceeds even a double; both clamp to ±FLT_MAX. The 39-digit
  // integer is FLT_MAX written out. Integers past 64-bit signed range, such as 1e19, and the
  // signed minimum are still read as numbers.
  struct Case {
    const char *json;
    float ev;
  } cases[] = {
      {R"({"_1":0.5})", 0.5f},
      {R"({"_1":-2})", -2.0f},
      {R"({"_1":1e39})", FLT_MAX},
      {R"({"_1":-1e39})", -FLT_MAX},
      {R"({"_1":1e400})", FLT_MAX},
      {R"({"_1":340282346638528859811704183484516925440})", FLT_MAX},
      {R"({"_1":10000000000000000000})", 1e19f}, // beyond 63 bits, still an integer
      {R"({"_1":-9223372036854775808})", -9223372036854775808.0f},
  };
  for (const Case &c : cases) {
    CJsonObject json;
    ASSERT_TRUE(json.Parse(c.json));
    // Starts true so the check shows that clamping an out-of-range exposure does not mark the read
    // as incomplete.
    bool complete = true;
    EXPECT_EQ(read_image_settings(json, &complete).exposure_compensation, c.ev) << c.json;
    EXPECT_TRUE(complete) << c.json;
  }
}

// Positions: the second "a" repeats a name, "b" reuses token 4 and "" is empty, so only "a" and
// "c" load, a count of 2. Presets: the later "x" (brightness 2) replaces the first, then y, z and
// w fill the cap of four, so "v" is dropped.
TEST(ConfigLink, LoadDropsDuplicatesAndOverflow)
{
  CJsonObject json;
  ASSERT_TRUE(json.Parse(R"({"position_rules":[{"name":"a","token":4},{"name":"a"},{"name":"b","token":4},
      {"name":""},{"name":"c"}],"color_presets":[{"name":"x","_5":1},{"name":"x","_5":2},{"name":"y"},
      {"name":"z"},{"name":"w"},{"name":"v"}]})"));
  ConfigLink link(json);
  EXPECT_EQ(link.position_count(), 2);
  EXPECT_EQ(link.color_preset_count(), 4);
  ColorPreset x;
  ASSERT_TRUE(link.get_color_preset("x", x));
  EXPECT_EQ(x.settings.brightness, 2);
  EXPECT_FALSE(link.has_color_preset("v"));
}

TEST(ConfigLink, Model2NeverWritesImageSettings)
{
  // ConfigLink2C never writes image_settings, so the round trip leaves defaults and model()
  // reports 2.
  ConfigLink2C link;
  ImageSettings s;
  s.brightness = 1;
  link.set_image_settings(s);
  CJsonObject json = round_trip(link);
  CJsonObject image;
  EXPECT_FALSE(json.Get("image_settings", image));
  ConfigLink2C back(json);
  EXPECT_EQ(back.image_settings(), ImageSettings{});
  EXPECT_EQ(back.model(), 2);
}

// ---- registry and persistence ------------------------------------------------------------

class Registry : public ::testing::Test {
protected:
  // Both the fake configs and the singleton are wiped so no registry state or stored value leaks
  // between tests.
  void SetUp() override
  {
    fe::reset_configs();
    ConfigLinkRegistry::instance().clear();
  }
  void TearDown() override { ConfigLinkRegistry::instance().clear(); }
  // Encodes JSON the way the registry's saved value is expected to look in the profile.
  static std::string b64(const std::string &json)
  {
    return QByteArray::fromStdString(json).toBase64().toStdString();
  }
  // Decodes the profile's stored value from base64 and parses it; with no value the parse sees
  // empty text.
  static CJsonObject stored()
  {
    CJsonObject json;
    json.Parse(QByteArray::fromBase64(QByteArray::fromStdString(value_of(kProfileKey))).toStdString());
    return json;
  }
  // A value of the registry's section in the profile; "" when there is none.
  static std::string value_of(const std::string &key)
  {
    const char *text = config_get_string(fe::profile_config(), kProfileSection, key.c_str());
    return text ? text : "";
  }
  // The start of the next OBS run: what the registry held in memory is gone, what it saved in
  // the profile is read again.
  static ConfigLinkRegistry &next_run()
  {
    // Clearing first drops every in-memory object, so load sees only what was saved.
    ConfigLinkRegistry &reg = ConfigLinkRegistry::instance();
    reg.clear();
    reg.load();
    return reg;
  }
};

TEST_F(Registry, FirstCreatedIsCurrentUntilSelect)
{
  auto &reg = ConfigLinkRegistry::instance();
  EXPECT_EQ(reg.current(), nullptr);
  // The first object created becomes current with no select call.
  ConfigLink *a = reg.create(1, "A");
  ConfigLink *b = reg.create(2, "B");
  EXPECT_EQ(reg.current(), a);
  EXPECT_EQ(b->model(), 2);
  // Creating an existing serial hands back the existing object and ignores the model passed in.
  EXPECT_EQ(reg.create(1, "B"), b) << "an existing object is returned whatever the model";
  reg.select("B");
  EXPECT_EQ(reg.current(), b);
  // An unknown serial leaves the current selection unchanged.
  reg.select("unknown");
  EXPECT_EQ(reg.current(), b);
}

TEST_F(Registry, LoadsProfileThenGlobalAndPlainJson)
{
  auto &reg = ConfigLinkRegistry::instance();
  // With nothing in the profile, load falls back to the global config.
  config_set_string(fe::global_config(), kProfileSection, kProfileKey,
                    b64(R"([{"serial":"G1","chatroom_notice_frequency":7}])").c_str());
  ASSERT_TRUE(reg.load());
  ASSERT_NE(reg.find("G1"), nullptr);
  EXPECT_EQ(reg.find("G1")->chatroom_notice_frequency(), 7);

  reg.clear();
  // Plain, non-base64 JSON is also accepted. The element with no serial and the repeated "P2" test
  // how the list's odd entries are treated.
  config_set_string(fe::profile_config(), kProfileSection, kProfileKey,
                    R"([{"serial":"P1","model":2},{"model":1},{"serial":"P2","chatroom_notice_frequency":1},
                        {"serial":"P2","chatroom_notice_frequency":2}])");
  ASSERT_TRUE(reg.load());
  // Once the profile has a value, the global one is not read, so "G1" is gone.
  EXPECT_EQ(reg.find("G1"), nullptr) << "the profile's value wins";
  ASSERT_NE(reg.find("P1"), nullptr);
  EXPECT_EQ(reg.find("P1")->model(), 2);
  EXPECT_EQ(reg.find("P2")->chatroom_notice_frequency(), 2) << "a later duplicate serial wins";

  reg.clear();
  // Text that is not JSON makes load return false.
  config_set_string(fe::profile_config(), kProfileSection, kProfileKey, "not json at all");
  EXPECT_FALSE(reg.load());
}

TEST_F(Registry, SavesInSerialOrderWithModelAndSerialLast)
{
  auto &reg = ConfigLinkRegistry::instance();
  // "Z9" is created before "A1", yet "A1" comes first in the saved array because save orders by
  // serial.
  reg.create(2, "Z9");
  reg.create(1, "A1")->set_chatroom_notice_frequency(12);
  reg.save();
  CJsonObject json = stored();
  ASSERT_TRUE(json.IsArray());
  ASSERT_EQ(json.GetArraySize(), 2);
  CJsonObject first;
  json.Get(0, first);
  std::string serial;
  first.Get("serial", serial);
  EXPECT_EQ(serial, "A1");
  std::string text = first.ToString();
  // Within an element, ordinary fields come first and "model" then "serial" are written last.
  EXPECT_LT(text.find("\"all_gesture\""), text.find("\"model\""));
  EXPECT_LT(text.find("\"model\""), text.find("\"serial\""));

  reg.clear();
  ASSERT_TRUE(reg.load());
  EXPECT_EQ(reg.find("A1")->chatroom_notice_frequency(), 12);
  EXPECT_EQ(reg.find("Z9")->model(), 2);
}

TEST_F(Registry, LegacySettingsGoToTheFirstModel1CameraAndAreKeptUntilTaken)
{
  auto &reg = ConfigLinkRegistry::instance();
  // A single object rather than an array under the key is treated as legacy settings awaiting a
  // camera.
  const std::string legacy = b64(R"({"chatroom_notice_frequency":9,"position_rules":[{"name":"old"}]})");
  config_set_string(fe::profile_config(), kProfileSection, kProfileKey, legacy.c_str());
  ASSERT_TRUE(reg.load());

  // A model 2 camera does not take the legacy settings.
  ConfigLink *m2 = reg.create(2, "M2");
  EXPECT_EQ(m2->position_count(), 0) << "a model 2 camera gets defaults";
  reg.save();
  // Until a model 1 camera takes them, save keeps the legacy text under kLegacyKey and writes the
  // map of known cameras under the main key.
  EXPECT_EQ(value_of(kLegacyKey), legacy) << "legacy settings not yet taken stay stored";
  EXPECT_EQ(stored().GetArraySize(), 1) << "beside the map";

  ConfigLink *m1 = reg.create(1, "M1");
  // The first model 1 camera takes the legacy frequency 9 and its single position.
  EXPECT_EQ(m1->chatroom_notice_frequency(), 9);
  EXPECT_EQ(m1->position_count(), 1);
  reg.save();
  EXPECT_EQ(stored().GetArraySize(), 2);
}

TEST_F(Registry, Model2PresetsSurviveRunsWhileLegacySettingsWaitForAModel1Camera)
{
  const std::string legacy = b64(R"({"chatroom_notice_frequency":9,"position_rules":[{"name":"old"}]})");
  config_set_string(fe::profile_config(), kProfileSection, kProfileKey, legacy.c_str());

  // The first run is simulated from the stored legacy text alone.
  ConfigLinkRegistry &first = next_run();
  ConfigLink *m2 = first.create(2, "M2");
  ASSERT_TRUE(m2->add_position(pos("desk", 4, 10)));
  ASSERT_TRUE(m2->set_color_preset("warm", ColorPreset{}));
  m2->set_all_gesture(false);
  first.save();

  // Runs 2 and 3 check that model 2 settings saved in the map come back each run, while the legacy
  // text stays untouched.
  for (int run = 2; run <= 3; ++run) {
    ConfigLinkRegistry &reg = next_run();
    ConfigLink *back = reg.create(2, "M2");
    EXPECT_EQ(back->position_count(), 1) << "run " << run;
    EXPECT_TRUE(back->has_color_preset("warm")) << "run " << run;
    EXPECT_FALSE(back->all_gesture()) << "run " << run;
    reg.save();
    EXPECT_EQ(value_of(kLegacyKey), legacy) << "run " << run;
  }

  // A model 1 camera takes the older settings; from then on they live in the map alone.
  ConfigLinkRegistry &taking = next_run();
  EXPECT_EQ(taking.create(1, "M1")->chatroom_notice_frequency(), 9);
  taking.save();
  // Once taken and saved, the legacy key is emptied.
  EXPECT_EQ(value_of(kLegacyKey), "");

  ConfigLinkRegistry &after = next_run();
  ASSERT_NE(after.find("M1"), nullptr);
  EXPECT_EQ(after.find("M1")->get_positions().at(0).name, "old");
  EXPECT_EQ(after.find("M2")->position_count(), 1);
  // The legacy settings went to M1, so a later model 1 camera starts from defaults.
  EXPECT_EQ(after.create(1, "M3")->position_count(), 0) << "taken once only";
}

TEST_F(Registry, StoredTextThatCannotBeReadIsKeptBesideTheNewValue)
{
  auto &reg = ConfigLinkRegistry::instance();
  reg.create(1, "A1")->add_position(pos("a-home", 1, 5));
  reg.create(2, "B2")->set_color_preset("b-warm", ColorPreset{});
  // stored_text is the encoded value save would write.
  const std::string good = reg.stored_text();
  ASSERT_EQ(good.substr(0, 2), "W3") << "the text starts with the array's '['";

  std::string changed = good;
  changed[0] = 'X'; // '[' becomes '_'
  std::string bad_base64 = good;
  // '*' is not a base64 character, so decoding fails.
  bad_base64[good.size() / 2] = '*';
  struct Case {
    const char *what;
    std::string text;
    bool readable; // the map loads, with an element not wholly read
  } cases[] = {
      {"one changed character", changed, false},
      {"four characters cut", good.substr(0, good.size() - 4), false},
      {"a bad base64 character", bad_base64, false},
      {"JSON that is neither array nor object", b64(R"("settings")"), false},
      {"an element with a wrong-typed field",
       b64(R"([{"serial":"A1","position_rules":[{"name":"a-home","token":"1"}],"model":1},)"
           R"({"serial":"B2","color_presets":[{"name":"b-warm"}],"model":2}])"),
       true},
  };
  // The fake host captures log lines so the tests can count the warnings of a single load.
  auto &host = castkit::testing::ObsHost::instance();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reg.clear();
    fe::reset_configs();
    config_set_string(fe::profile_config(), kProfileSection, kProfileKey, c.text.c_str());

    host.clear_log();
    ConfigLinkRegistry &damaged = next_run();
    // Each damaged load logs exactly one warning that mentions kUnreadableKey.
    EXPECT_EQ(host.log_count(kUnreadableKey), 1u) << "one warning";
    ConfigLink *a1 = damaged.create(1, "A1");
    damaged.create(2, "B2");
    // Only the readable case, where just B2's element is fully read, recovers A1's position.
    EXPECT_EQ(a1->position_count(), c.readable ? 1 : 0);
    damaged.save();
    // Save keeps the unreadable text under kUnreadableKey and writes the new array beside it.
    EXPECT_EQ(value_of(kUnreadableKey), c.text) << "kept at the exit";
    EXPECT_EQ(stored().GetArraySize(), 2) << "beside the new value";

    // A later run reads the new value, and a change saved then keeps the old text beside.
    host.clear_log();
    ConfigLinkRegistry &later = next_run();
    EXPECT_EQ(host.log_count(kUnreadableKey), 0u);
    ASSERT_NE(later.find("A1"), nullptr);
    later.find("A1")->add_position(pos("a-desk"));
    later.save();
    EXPECT_EQ(value_of(kUnreadableKey), c.text);
    // The same kept text is not copied again into a second slot.
    EXPECT_EQ(value_of(std::string(kUnreadableKey) + "_2"), "");
    // The readable case had one position and gains "a-desk" for 2; the others start at 0 and end
    // with 1.
    EXPECT_EQ(next_run().find("A1")->position_count(), c.readable ? 2 : 1);
  }

  // A second unreadable text never goes over the first.
  const std::string first = value_of(kUnreadableKey);
  // A new unreadable value while the first slot is taken goes to the "_2" key.
  config_set_string(fe::profile_config(), kProfileSection, kProfileKey, "not json at all");
  next_run().save();
  EXPECT_EQ(value_of(kUnreadableKey), first);
  EXPECT_EQ(value_of(std::string(kUnreadableKey) + "_2"), "not json at all");
}

// An exposure no float holds (beyond a float's range, or beyond a double's: infinite once read)
// is read into range with one line in the log for each value, through the registry's own load;
// what is saved then reads again without a warning and without a kept copy.
TEST_F(Registry, StoredExposureBeyondAFloatIsSavedAsOneThatReadsAgain)
{
  // Each case builds one stored element; image_ev is left out when null, and image and preset are
  // the exposures expected after the save and reload.
  struct Case {
    int model;
    const char *image_ev;  // "_1" of the stored image settings; none when null
    const char *preset_ev; // "_1" of the colour preset "warm"
    float image;           // read in the next run
    float preset;
  } cases[] = {
      {1, "-1e39", "1e39", -FLT_MAX, FLT_MAX},      // beyond a float
      {1, "1e400", "-1e400", FLT_MAX, -FLT_MAX},    // beyond a double
      {1, "-1e400", "1e400", -FLT_MAX, FLT_MAX},    // beyond a double
      {1, "-1e99999", "1E+400", -FLT_MAX, FLT_MAX}, // beyond a double
      {2, nullptr, "-1e400", 0.0f, -FLT_MAX},       // model 2 keeps no image settings
  };
  auto &host = castkit::testing::ObsHost::instance();
  const std::string log_line = kExposureBeyondRangeLog;
  // Counts by the log format's fixed text before its first '%', so any formatted value matches.
  const std::string beyond = log_line.substr(0, log_line.find('%'));
  for (const Case &c : cases) {
    std::string element = R"({"serial":"A1",)";
    if (c.image_ev)
      element += R"("image_settings":{"_1":)" + std::string(c.image_ev) + "},";
    element += R"("color_presets":[{"name":"warm","_1":)" + std::string(c.preset_ev) + R"(}],"model":)" +
               std::to_string(c.model) + "}";
    SCOPED_TRACE(element);
    ConfigLinkRegistry::instance().clear();
    fe::reset_configs();
    config_set_string(fe::profile_config(), kProfileSection, kProfileKey, b64("[" + element + "]").c_str());

    host.clear_log();
    ConfigLinkRegistry &first = next_run();
    // One warning per out-of-range value: two when image settings are stored, one when only the
    // preset is.
    EXPECT_EQ(host.log_count(beyond), c.image_ev ? 2u : 1u) << "once for each value";
    EXPECT_EQ(host.log_count(kUnreadableKey), 0u);
    ASSERT_NE(first.find("A1"), nullptr);
    EXPECT_EQ(first.find("A1")->model(), c.model);
    first.save();
    // The saved JSON contains no null, so the clamped values were written as finite numbers.
    EXPECT_EQ(stored().ToString().find("null"), std::string::npos) << stored().ToString();
    EXPECT_EQ(value_of(kUnreadableKey), "") << "nothing kept beside";

    host.clear_log();
    ConfigLinkRegistry &second = next_run();
    EXPECT_EQ(host.log_count(beyond), 0u);
    EXPECT_EQ(host.log_count(kUnreadableKey), 0u);
    ConfigLink *a1 = second.find("A1");
    ASSERT_NE(a1, nullptr);
    // For model 2 no image settings are stored, so exposure reads back as the default 0.
    EXPECT_EQ(a1->image_settings().exposure_compensation, c.image);
    ColorPreset warm;
    ASSERT_TRUE(a1->get_color_preset("warm", warm));
    EXPECT_EQ(warm.settings.exposure_compensation, c.preset);
    second.save();
    EXPECT_EQ(value_of(kUnreadableKey), "");
  }
}

} // namespace
