#pragma once
// Base of the test cases in the plug-in's main test binary.

#include "so_fixture.hpp"

#include "core/subscriber.hpp"
#include "core/subscribers.hpp"

namespace so_test {

// A subscriber of the test binary that wants every picture and never expires.
class NullSubscriber : public quintar::so::Subscriber {
public:
  explicit NullSubscriber(std::string name = "so_test_null") : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  int32_t skip_frame() const override { return 0; }
  int32_t on_event(int32_t, const json11::Json &) override { return 0; }

private:
  std::string name_;
};

class SoCase : public ::testing::Test {
protected:
  void SetUp() override
  {
    Plugin &p = plugin();
    p.feedback->clear();
    p.ws->clear();
    p.wss->clear();
  }
  void TearDown() override { plugin().clear_subscriptions(); }

  static Plugin &plugin() { return Plugin::get(); }
  static std::shared_ptr<quintar::so::DetectionCenter> centre() { return plugin().centre(); }
  static std::shared_ptr<quintar::so::Detector> detector(int id) { return centre()->detector(id); }
  static ct::ObsHost &host() { return ct::ObsHost::instance(); }
  // Subscribes a test subscriber on the snapshot detector (always running): the centre runs.
  static void keep_centre_running()
  {
    centre()->add_subscriber(std::make_shared<NullSubscriber>(), quintar::so::kDetectorSnapshots);
  }
};

} // namespace so_test
