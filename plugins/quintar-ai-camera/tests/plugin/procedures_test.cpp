// The seven procedures called with real calldata on the global procedure handler.
#include "ac_fixture.hpp"

#include "plugin/scene_housekeeping.hpp"

using namespace quintar::ac;
using namespace ac_test;

namespace {

class ProceduresTest : public HeldTrackingTest {
protected:
  // With type null the "type" argument is left out of the calldata, so the procedure sees a call
  // with no type at all.
  static void start_ai_mode(const char *type, bool on)
  {
    ct::ProcCall call("StartAIMode");
    call.set_bool("AIMode", on);
    if (type)
      call.set_string("type", type);
    EXPECT_TRUE(call.call());
  }
  static bool status(const char *type)
  {
    // Starts true, so a false answer proves the procedure wrote to the pointer.
    bool result = true;
    ct::ProcCall call("GetAIModeStatus");
    call.set_ptr("result", &result).set_string("type", type);
    EXPECT_TRUE(call.call());
    return result;
  }
  static bool check_valid(const char *type)
  {
    // Starts true for the same reason as in status: a false reading can only come from the
    // procedure.
    bool valid = true;
    ct::ProcCall call("__quintar_ai_camera_CheckValid");
    call.set_string("type", type).set_ptr("valid", &valid);
    EXPECT_TRUE(call.call());
    return valid;
  }
  static std::shared_ptr<FeedbackSubscriber> subscriber()
  {
    // Null both when no subscriber is registered under the name and when the one found is not a
    // FeedbackSubscriber.
    return std::dynamic_pointer_cast<FeedbackSubscriber>(
        Plugin::get().centre().find_subscriber(kFeedbackSubscriberName));
  }
};

TEST_F(ProceduresTest, StartAIModeAndItsStatus)
{
  // Before any StartAIMode the face type reads as off; an unknown type ("x") and a missing type
  // then change nothing, as shown by the absent "set enabled" log and mode 17 staying disabled.
  EXPECT_FALSE(status("109"));
  start_ai_mode("x", true);
  start_ai_mode(nullptr, true);
  EXPECT_FALSE(ct::ObsHost::instance().log_contains("set enabled"));
  EXPECT_FALSE(Plugin::get().centre().IsEnabled(17));

  // 209 is the hand type; switching it on leaves the face type 109 off.
  start_ai_mode("209", true);
  EXPECT_TRUE(status("209"));
  EXPECT_FALSE(status("109"));
  ct::ObsHost::instance().clear_log();
  // "2090" is not taken as 209 by its prefix: it maps to mode 0 and is logged as unknown.
  EXPECT_FALSE(status("2090"));
  EXPECT_TRUE(ct::ObsHost::instance().log_contains("[quintar: ai-object] unkonwn mode: 0"));

  // A missing "AIMode" switches off.
  ct::ProcCall off("StartAIMode");
  // Only "type" is set, with no "AIMode".
  off.set_string("type", "209");
  off.call();
  EXPECT_FALSE(status("209"));
}

TEST_F(ProceduresTest, CheckValidLooksAtTheSceneOnlyWithTheModeBit)
{
  ct::Stage stage("checked", false);
  stage.add_camera("camera");
  // The filter is in place, yet CheckValid stays false until the mode holds bit 0x10; with only
  // that bit the hand type 209 passes and the face type 109 does not.
  ASSERT_EQ(EnsureCameraAndFilter(), kCodeOk);
  EXPECT_FALSE(check_valid("209"));
  Plugin::get().centre().SetDetectMode(0x10);
  EXPECT_TRUE(check_valid("209"));
  EXPECT_FALSE(check_valid("109"));

  // Without "valid" nothing is written anywhere (and nothing breaks).
  ct::ProcCall bare("__quintar_ai_camera_CheckValid");
  bare.set_string("type", "209");
  EXPECT_TRUE(bare.call());
}

TEST_F(ProceduresTest, EnableSubscribesWithTheRequestedKinds)
{
  ct::Stage stage("enable", false);
  stage.add_camera("camera");
  const json11::Json data = json11::Json::object{{"face", 1}};
  // Identifier 42. The response echoes the request's data, and a request without heart_interval
  // gets 300.
  const json11::Json response = bridge("Enable", data, 42);
  EXPECT_EQ(response.dump(), "{\"code\": 0, \"data\": {\"face\": 1}, \"func\": \"Enable\", \"module\": "
                             "\"quintar_ai_camera\"}");
  auto s = subscriber();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->identifier(), 42);
  EXPECT_TRUE(s->wants_faces);
  EXPECT_FALSE(s->wants_hands);
  EXPECT_EQ(s->heart_interval(), 300);
  EXPECT_TRUE(Plugin::get().centre().IsFaceNeeded());

  // A later Enable merges: hands only, never expiring, the first identifier kept.
  EXPECT_EQ(
      bridge("Enable", json11::Json::object{{"hand", 1}, {"heart_interval", 0}}, 43)["code"].int_value(), 0);
  // The same subscriber object is reused and keeps identifier 42 although 43 was sent; the kinds
  // are replaced rather than added to (faces off), and heart_interval 0 is stored as given.
  EXPECT_EQ(subscriber(), s);
  EXPECT_EQ(s->identifier(), 42);
  EXPECT_TRUE(s->wants_hands);
  EXPECT_FALSE(s->wants_faces);
  EXPECT_EQ(s->heart_interval(), 0);
}

TEST_F(ProceduresTest, EnableRefusesWhatIsNotOneAndAScenesWithoutCamera)
{
  ct::Stage stage("refused", false);
  stage.add_camera("camera");
  // Only the integer 1 enables a kind: true, "1", 2, an empty object, a plain string and null each
  // get code 13, with the data echoed back.
  for (const json11::Json &data :
       {json11::Json(json11::Json::object{{"face", true}}), json11::Json(json11::Json::object{{"hand", "1"}}),
        json11::Json(json11::Json::object{{"face", 2}}), json11::Json(json11::Json::object{}),
        json11::Json("face"), json11::Json()}) {
    const json11::Json response = bridge("Enable", data);
    EXPECT_EQ(response["code"].int_value(), 13) << data.dump();
    EXPECT_EQ(response["data"], data);
  }
  EXPECT_FALSE(subscriber());

  // No devices and no camera in the scene leave nothing to make a camera from, so Enable fails
  // before anyone is subscribed.
  ct::set_fake_camera_devices({});
  ct::Stage empty("no camera", false);
  EXPECT_EQ(bridge("Enable", json11::Json::object{{"face", 1}})["code"].int_value(), kCodeNoCamera);
  EXPECT_FALSE(subscriber());
}

TEST_F(ProceduresTest, DisableAndHeartAlwaysAnswerZero)
{
  ct::Stage stage("disable", false);
  stage.add_camera("camera");
  ASSERT_EQ(bridge("Enable", json11::Json::object{{"hand", 1}})["code"].int_value(), 0);
  // Run twice: the second Disable, with no subscriber left, still answers code 0 with the same
  // body.
  for (int i = 0; i < 2; ++i) {
    const json11::Json response = bridge("Disable", json11::Json());
    EXPECT_EQ(response.dump(), "{\"code\": 0, \"func\": \"Disable\", \"module\": \"quintar_ai_camera\"}");
    EXPECT_FALSE(subscriber());
  }
  EXPECT_EQ(bridge("Heart", json11::Json())["code"].int_value(), 0);

  // A request without its pointers is ignored.
  ct::ProcCall bare("__cef_quintar_ai_camera_Disable");
  EXPECT_TRUE(bare.call());
}

TEST_F(ProceduresTest, ResetSceneStoresTheModeInTheScene)
{
  ct::Stage stage("reset", false);
  stage.add_camera("camera");
  // Type 209 sets mode 0x10 and also stores it in the scene's "QuintarAIMode" setting.
  ct::ProcCall call("WSResetQuintarScene");
  call.set_string("type", "209");
  ASSERT_TRUE(call.call());
  EXPECT_EQ(Plugin::get().centre().GetMode(), 0x10);
  obs_data_t *settings = obs_source_get_settings(stage.source());
  EXPECT_EQ(obs_data_get_int(settings, "QuintarAIMode"), 0x10);
  obs_data_release(settings);

  // Page text is logged as it is, never as a format.
  ct::ProcCall unknown("WSResetQuintarScene");
  unknown.set_string("type", "%s%n");
  unknown.call();
  EXPECT_TRUE(
      ct::ObsHost::instance().log_contains("[quintar:ai-camera]WSResetQuintarScene unknown value: %s%n"));
  ct::ProcCall null_value("WSResetQuintarScene");
  null_value.set_string("type", nullptr);
  null_value.call();
  EXPECT_TRUE(ct::ObsHost::instance().log_contains("[quintar:ai-camera]WSResetQuintarScene null value"));
  // Neither the unknown nor the null value touched the mode set by the first call.
  EXPECT_EQ(Plugin::get().centre().GetMode(), 0x10);
}

} // namespace
