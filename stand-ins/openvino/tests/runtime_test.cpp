// The inference runtime against the generated models: reading, compiling, pre-processing
// (planes, colour order, scaling) and failures.
#include "openvino/openvino.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The directory of generated models, taken from a macro defined by the build.
const std::string kModels = CASTKIT_TEST_MODELS_DIR;

std::string model(const std::string &name)
{
  return kModels + "/" + name;
}

// The key-point probe (input 224) returns plane means in values 0..2 and top-left values in 3..5.
constexpr size_t kSide = 224;

// Interleaved HWC bytes of one colour over the whole 224x224 image, with c0..c2 in stored channel
// order.
std::vector<uint8_t> solid_hwc(uint8_t c0, uint8_t c1, uint8_t c2)
{
  std::vector<uint8_t> pixels(kSide * kSide * 3);
  for (size_t i = 0; i < kSide * kSide; ++i) {
    pixels[i * 3] = c0;
    pixels[i * 3 + 1] = c1;
    pixels[i * 3 + 2] = c2;
  }
  return pixels;
}

ov::CompiledModel compile_u8_planes(ov::preprocess::ColorFormat tensor_colour)
{
  ov::Core core;
  auto m = core.read_model(model("kp_probe.xml"));
  ov::preprocess::PrePostProcessor ppp(m);
  // A u8 NHWC tensor in the given colour order and an RGB NCHW network scaled by 255 exercise the
  // whole fill_planes path.
  ppp.input().tensor().set_element_type(ov::element::u8).set_layout("NHWC").set_color_format(tensor_colour);
  ppp.input()
      .preprocess()
      .convert_element_type(ov::element::f32)
      .convert_color(ov::preprocess::ColorFormat::RGB)
      .scale({255.f, 255.f, 255.f});
  ppp.input().model().set_layout("NCHW");
  ppp.output().tensor().set_element_type(ov::element::f32);
  return core.compile_model(ppp.build(), "AUTO");
}

std::vector<float> run_u8(const ov::CompiledModel &compiled, std::vector<uint8_t> &pixels)
{
  // Wraps the caller's bytes without copying, so pixels must outlive the request's run.
  ov::Tensor input(compiled.input().get_element_type(), compiled.input().get_shape(), pixels.data());
  ov::InferRequest request = compiled.create_infer_request();
  request.set_input_tensor(input);
  // Taken before infer; the handle shares storage with the request's output, so it holds the
  // results afterwards.
  ov::Tensor output = request.get_output_tensor();
  request.infer();
  const float *v = output.data<float>();
  return std::vector<float>(v, v + output.get_size());
}

TEST(OpenvinoRuntime, BgrBytesReachTheModelAsScaledRgbPlanes)
{
  ov::CompiledModel compiled = compile_u8_planes(ov::preprocess::ColorFormat::BGR);
  EXPECT_EQ(compiled.input().get_element_type(), ov::element::u8);
  EXPECT_EQ(compiled.input().get_shape(), (ov::Shape{1, kSide, kSide, 3}));
  EXPECT_EQ(compiled.output().get_shape(), (ov::Shape{1, 136}));

  // BGR (255,0,51) becomes RGB planes: red 51/255 = 0.2 lands in plane 0 and blue 255/255 = 1.0 in
  // plane 2.
  auto pixels = solid_hwc(255, 0, 51); // B, G, R
  std::vector<float> out = run_u8(compiled, pixels);
  ASSERT_EQ(out.size(), 136u);
  EXPECT_EQ(out[3], 0.2f); // plane 0: red
  EXPECT_EQ(out[4], 0.0f);
  EXPECT_EQ(out[5], 1.0f); // plane 2: blue
  // The plane means add up many values, so only near equality is expected.
  EXPECT_NEAR(out[0], 0.2f, 1e-3);
  EXPECT_NEAR(out[2], 1.0f, 1e-3);
}

TEST(OpenvinoRuntime, RgbTensorConvertedToRgbKeepsTheChannelOrder)
{
  ov::CompiledModel compiled = compile_u8_planes(ov::preprocess::ColorFormat::RGB);
  // RGB to RGB means no swap, so plane 0 gets 255 -> 1.0 and plane 2 gets 51 -> 0.2.
  auto pixels = solid_hwc(255, 0, 51);
  std::vector<float> out = run_u8(compiled, pixels);
  EXPECT_EQ(out[3], 1.0f);
  EXPECT_EQ(out[4], 0.0f);
  EXPECT_EQ(out[5], 0.2f);
}

TEST(OpenvinoRuntime, WithoutPreprocessingTheCallerFillsFloatPlanes)
{
  ov::Core core;
  ov::CompiledModel compiled = core.compile_model(model("kp_probe.xml"), "CPU");
  EXPECT_EQ(compiled.input().get_element_type(), ov::element::f32);
  EXPECT_EQ(compiled.input().get_shape(), (ov::Shape{1, 3, kSide, kSide}));

  ov::InferRequest request = compiled.create_infer_request();
  // A zero-filled f32 tensor of the port's shape, created lazily; set_shape to the same shape
  // keeps its buffer.
  ov::Tensor input = request.get_input_tensor(0);
  input.set_shape({1, 3, kSide, kSide});
  float *planes = input.data<float>();
  for (size_t c = 0; c < 3; ++c)
    for (size_t i = 0; i < kSide * kSide; ++i)
      planes[c * kSide * kSide + i] = 0.25f * static_cast<float>(c + 1);
  request.infer();
  ov::Tensor output = request.get_output_tensor(0);
  EXPECT_EQ(output.get_shape(), (ov::Shape{1, 136}));
  EXPECT_EQ(output.data<float>()[3], 0.25f);
  EXPECT_EQ(output.data<float>()[4], 0.5f);
  EXPECT_EQ(output.data<float>()[5], 0.75f);
  EXPECT_EQ(output.data<float>()[135], 0.5f);
}

TEST(OpenvinoRuntime, RequestsOfOneCompiledModelRunFromSeveralThreads)
{
  const ov::CompiledModel compiled = compile_u8_planes(ov::preprocess::ColorFormat::BGR);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread uses green 51 * t, which scales to 0.2 * t in plane 1, so a mix-up between
    // concurrent requests shows up as a nonzero count.
    threads.emplace_back([&, t] {
      auto pixels = solid_hwc(0, static_cast<uint8_t>(51 * t), 0);
      for (int i = 0; i < 10; ++i)
        wrong[static_cast<size_t>(t)] += run_u8(compiled, pixels)[4] != 0.2f * static_cast<float>(t);
    });
  }
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(OpenvinoRuntime, OnnxNameIsReadAsItIsAndOutputShapeIsKnownAfterCompile)
{
  ov::Core core;
  // An .onnx path passes through onnx_path_for unchanged, and no device is given.
  ov::CompiledModel compiled = core.compile_model(model("bench_parts.onnx"));
  EXPECT_EQ(compiled.output().get_shape(), (ov::Shape{1, 25200, 13}));
  EXPECT_EQ(compiled.output_count(), 1u);
}

TEST(OpenvinoRuntime, InputTensorOfAnotherShapeThrowsAtInference)
{
  ov::Core core;
  ov::CompiledModel compiled = core.compile_model(model("kp_probe.xml"), "CPU");
  ov::InferRequest request = compiled.create_infer_request();
  // The element count changes, so the owned buffer is reallocated, and infer then rejects the
  // shape {1,3,112,112}.
  request.get_input_tensor().set_shape({1, 3, 112, 112});
  EXPECT_THROW(request.infer(), ov::Exception);

  std::vector<uint8_t> bytes(640 * 640 * 3);
  // A u8 NHWC tensor against the f32 NCHW port fails on both type and shape.
  ov::Tensor wrong(ov::element::u8, {1, 640, 640, 3}, bytes.data());
  request.set_input_tensor(wrong);
  EXPECT_THROW(request.infer(), ov::Exception);
}

TEST(OpenvinoRuntime, OnlyAutoAndCpuDevices)
{
  ov::Core core;
  auto m = core.read_model(model("kp_probe.xml"));
  EXPECT_NO_THROW(core.compile_model(m, "AUTO"));
  EXPECT_NO_THROW(core.compile_model(m, "CPU"));
  // "GPU" is not registered, so compile_model throws before any network is loaded.
  EXPECT_THROW(core.compile_model(m, "GPU"), std::exception);
}

TEST(OpenvinoRuntime, UnsupportedPreprocessingThrowsAtBuild)
{
  ov::Core core;
  auto m = core.read_model(model("kp_probe.xml"));
  ov::preprocess::PrePostProcessor ppp(m);
  // NCWH to NCHW is not the one layout change build supports.
  ppp.input().tensor().set_layout("NCWH");
  ppp.input().model().set_layout("NCHW");
  EXPECT_THROW(ppp.build(), ov::Exception);

  ov::preprocess::PrePostProcessor colour(m);
  // convert_color without a tensor colour format fails at build.
  colour.input().preprocess().convert_color(ov::preprocess::ColorFormat::RGB);
  EXPECT_THROW(colour.build(), ov::Exception);
}

class BadModelFile : public ::testing::Test {
protected:
  void SetUp() override
  {
    // One folder per process and test name keeps concurrent runs apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("castkit-ov-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string &name, const std::string &bytes)
  {
    // The temporary ofstream flushes and closes at the end of the statement, before the path is
    // used.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  // Every failure is a std::exception whose text names the model.
  static void expect_read_throws(const std::string &path)
  {
    ov::Core core;
    try {
      core.compile_model(path, "AUTO");
      ADD_FAILURE() << "no exception for " << path;
    } catch (const std::exception &e) {
      // The message must contain the path exactly as passed, which read_model quotes.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  std::filesystem::path dir_;
};

TEST_F(BadModelFile, MissingFileThrows)
{
  // No .onnx file exists in either case; an .xml file alone is never read.
  expect_read_throws((dir_ / "absent.xml").string());
  write("only_xml.xml", "<net/>");
  expect_read_throws((dir_ / "only_xml.xml").string());
}

TEST_F(BadModelFile, GarbageFileThrows)
{
  // Written with its exact length, leaving out the NUL that the literal adds at the end.
  const char garbage[] = "\x08\x07\x12\xff\xff\xff\xff\x0f not a model";
  write("garbage.onnx", std::string(garbage, sizeof garbage - 1));
  expect_read_throws((dir_ / "garbage.xml").string());
  write("text.onnx", "this is not a model at all");
  expect_read_throws((dir_ / "text.xml").string());
  // Empty bytes parse as a message without a graph, so read_graph_info reports "no graph".
  write("empty.onnx", "");
  expect_read_throws((dir_ / "empty.xml").string());
}

TEST_F(BadModelFile, TruncatedModelThrows)
{
  std::ifstream in(model("part_map.onnx"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 200u);
  // Half of a real model must fail somewhere between parsing and network import.
  write("cut.onnx", bytes.substr(0, bytes.size() / 2));
  expect_read_throws((dir_ / "cut.xml").string());
}

TEST_F(BadModelFile, DirectoryAndUnsupportedOperatorThrow)
{
  // A directory named like the model fails the regular-file check.
  std::filesystem::create_directories(dir_ / "folder.onnx");
  expect_read_throws((dir_ / "folder.xml").string());
  // The model parses, but the network import in read_model rejects it.
  expect_read_throws(model("unsupported_op.xml"));
}

} // namespace

namespace {

// Cut or damaged model files either load or throw; none crashes the runtime.
TEST_F(BadModelFile, DamagedCopiesLoadOrThrow)
{
  std::ifstream in(model("part_overlap.onnx"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ov::Core core;
  // Only a crash fails this test; every exception is swallowed.
  auto try_load = [&](const std::string &damaged) {
    const std::string path = write("damaged.onnx", damaged);
    try {
      // write overwrites the same file each time, and compile_model reads it afresh.
      core.compile_model(path);
    } catch (const std::exception &) {
    }
  };
  // Tries every 23rd prefix length, starting with the empty file.
  for (size_t cut = 0; cut < bytes.size(); cut += 23)
    try_load(bytes.substr(0, cut));
  for (size_t at = 0; at < bytes.size(); at += 29) {
    std::string damaged = bytes;
    // XOR with 0xa5 alters every 29th byte in turn, one byte per copy.
    damaged[at] = static_cast<char>(damaged[at] ^ 0xa5);
    try_load(damaged);
  }
}

} // namespace
