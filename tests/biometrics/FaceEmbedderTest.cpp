/*
 * Runs the face embedder against a fake TensorFlow Lite library that is loaded like the real one
 * and takes its behaviour from the text in the model file. The fixture lays out a folder with the
 * library, the model and a two-coloured test image; a test then loads the model, embeds an image
 * and compares the result with the expected input values or with the fallback embedding. Since a
 * failure ends in a usable fallback, the log lines are what tells the paths apart. Counters
 * exported by the fake show whether native objects were released.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BiometricTestSupport.h"
#include "biometrics/FaceEmbedder.h"
#include "biometrics/FaceImageTensor.h"
#include "biometrics/FaceMatching.h"
#include "biometrics/TfLiteRuntime.h"

namespace quillvex {
namespace {

using testing::LogRecorder;
using testing::Rgb;

constexpr Rgb kTop{255, 0, 128};
constexpr Rgb kBottom{10, 200, 60};
// Differs from both other colours, so a crop that is off by some columns changes the values the
// model receives.
constexpr Rgb kOutsideCrop{0, 255, 0};

// The value the model should see at a flat input index: red, green and blue alternate, and a byte
// is mapped to (v - 127.5) / 128. So 255 becomes 0.99609375 and 0 becomes -0.99609375.
float channel(const Rgb& colour, std::size_t index) {
    const std::uint8_t values[] = {colour.r, colour.g, colour.b};
    return (values[index % 3] - 127.5f) / 128.0f;
}

/// A folder laid out like the application's: blobs/<runtime> and the model asset.
class FaceEmbedderTest : public ::testing::Test {
  protected:
    // Declared before image, whose initialiser needs the path.
    TempDir base;
    LogRecorder log;
    std::filesystem::path image = base.path() / "face.ppm";

    void SetUp() override {
        // 448 × 224: the centred 224 × 224 square is the top colour over the bottom colour;
        // the columns outside it must not reach the model.
        testing::writePpm(image, 448, 224, [](int x, int y) {
            // The square starts at (448 - 224) / 2 = 112 and ends before 112 + 224 = 336.
            if (x < 112 || x >= 336) return kOutsideCrop;
            // Large areas of one colour keep the first and last input values the same whatever
            // scaling is applied, so the expected numbers need no resampling.
            return y < 112 ? kTop : kBottom;
        });
    }

    // Each folder gets its own copy of the runtime: the loader keeps a library mapped by its
    // path, so reusing a path would reuse the first copy.
    static void installRuntime(const std::filesystem::path& folder) {
        // copy_file does not create missing folders, and it throws if the target exists, so the
        // runtime can be installed once per folder.
        std::filesystem::create_directories(folder / "blobs");
        std::filesystem::copy_file(FAKE_TFLITE_LIBRARY, TfLiteRuntime::libraryPath(folder));
    }
    // The settings text stands where the model's bytes would be; the fake reads it, as in
    // "fail=invoke" or "output=1x64".
    static void installModel(const std::filesystem::path& folder, std::string_view settings) {
        testing::writeBytes(folder / std::string(FACE_MODEL_ASSET), settings);
    }
    void installRuntime() { installRuntime(base.path()); }
    void installModel(std::string_view settings) { installModel(base.path(), settings); }

    /// A counter of the fake runtime loaded from `folder` (the same mapped copy).
    static int fakeCounter(const std::filesystem::path& folder, const char* name) {
        // Opening a path that is already mapped returns the same copy with its reference count
        // raised, so the counters are the ones the embedder has been changing. The dlclose below
        // gives that reference back.
        void* handle = ::dlopen(TfLiteRuntime::libraryPath(folder).c_str(), RTLD_NOW);
        EXPECT_NE(handle, nullptr);
        auto* counter = reinterpret_cast<int (*)()>(::dlsym(handle, name));
        EXPECT_NE(counter, nullptr) << name;
        // EXPECT_NE does not stop the function, so a missing symbol yields -1 instead of a call
        // through a null pointer.
        const int value = counter ? counter() : -1;
        ::dlclose(handle);
        return value;
    }
    int fakeCounter(const char* name) { return fakeCounter(base.path(), name); }

    /// What the fake returns for the test image: the first 64 and the last 64 input values.
    static Embedding expectedEmbedding() {
        Embedding expected;
        for (std::size_t i = 0; i < 64; ++i) expected.push_back(channel(kTop, i));
        // The index continues from the real position in the input so that the channel order stays
        // right. The input holds three values per pixel and 64 leaves remainder 1 when divided by
        // 3, so this part starts and ends with a blue value.
        for (std::size_t i = kFaceInputValues - 64; i < kFaceInputValues; ++i) {
            expected.push_back(channel(kBottom, i));
        }
        return expected;
    }
};

TEST_F(FaceEmbedderTest, RunsTheModelOnTheScaledImageAndReturnsItsOutputUnchanged) {
    installRuntime();
    installModel("mobilefacenet");
    {
        // The embedder lives in an inner scope so that its destruction can be observed after the
        // closing brace.
        FaceEmbedder embedder(base.path(), log.sink());
        embedder.loadModel();
        ASSERT_TRUE(embedder.isModelLoaded());
        EXPECT_EQ(*log.lines,
                  std::vector<std::string>{"TFLite MobileFaceNet model loaded successfully."});
        EXPECT_EQ(fakeCounter("FakeTfLiteLastThreads"), 4);
        // The model and options objects go once the interpreter exists; the interpreter stays.
        EXPECT_EQ(fakeCounter("FakeTfLiteLiveModels"), 0);
        EXPECT_EQ(fakeCounter("FakeTfLiteLiveOptions"), 0);
        EXPECT_EQ(fakeCounter("FakeTfLiteLiveInterpreters"), 1);

        const auto embedding = embedder.embedFace(image);
        ASSERT_EQ(embedding.size(), 128u);
        const auto expected = expectedEmbedding();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(embedding[i], expected[i], 1e-6) << "value " << i;
        }
        // The single line is the load message. A failed inference would add a second one and still
        // return 128 values, so the size check alone would not reveal it.
        EXPECT_EQ(log.lines->size(), 1u) << "no inference error expected";
    }
    EXPECT_EQ(fakeCounter("FakeTfLiteLiveInterpreters"), 0)
        << "interpreter released with the embedder";
}

TEST_F(FaceEmbedderTest, ResizesAModelInputOfAnotherShape) {
    installRuntime();
    // This model declares a 224 × 224 input, which has to be resized to the shape the embedder
    // feeds before inference can work.
    installModel("input=1x224x224x3");
    FaceEmbedder embedder(base.path(), log.sink());
    embedder.loadModel();
    const auto embedding = embedder.embedFace(image);
    // The first value is the red of the top colour, (255 - 127.5) / 128 = 0.99609375; the last is
    // the blue of the bottom colour, (60 - 127.5) / 128 = -0.52734375.
    EXPECT_NEAR(embedding.front(), channel(kTop, 0), 1e-6);
    EXPECT_NEAR(embedding.back(), channel(kBottom, 2), 1e-6);
    EXPECT_NE(embedding, fallbackFaceEmbedding(image));
    EXPECT_EQ(log.lines->size(), 1u);
}

TEST_F(FaceEmbedderTest, ImageChosenBeforeTheModelLoadsUsesTheFallback) {
    installRuntime();
    installModel("mobilefacenet");
    FaceEmbedder embedder(base.path(), log.sink());
    // Runtime and model are both installed, so the missing loadModel() call is the sole reason for
    // the fallback. That is a normal state and is not logged, unlike a failed load.
    EXPECT_EQ(embedder.embedFace(image), fallbackFaceEmbedding(image));
    EXPECT_TRUE(log.lines->empty());
}

TEST_F(FaceEmbedderTest, LoadFailuresAreLoggedAndEveryImageUsesTheFallback) {
    struct Case {
        const char* name;
        bool runtime;
        const char* model;  // nullptr: no asset
        const char* reason;
    };
    // The cases follow the steps of loading, from opening the library to allocating tensors, so
    // each gets one step further or fails there for another reason.
    const Case cases[] = {
        {"no runtime", false, "mobilefacenet", "Unable to load library "},
        {"no model", true, nullptr, "Unable to open asset assets/mobilefacenet.tflite"},
        {"empty model", true, "", "Unable to create model from buffer"},
        {"model refused", true, "fail=create", "Unable to create model from buffer"},
        {"no interpreter", true, "fail=interpreter", "Unable to create interpreter."},
        {"allocation fails", true, "fail=allocate", "Unable to allocate tensors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case means a new library path, hence a separately mapped copy whose
        // counters do not carry over from the previous case.
        TempDir folder;
        if (c.runtime) installRuntime(folder.path());
        // An empty string still installs a model file, of zero bytes; nullptr installs none. The
        // two fail with different reasons.
        if (c.model) installModel(folder.path(), c.model);
        LogRecorder caseLog;
        FaceEmbedder embedder(folder.path(), caseLog.sink());
        embedder.loadModel();

        EXPECT_FALSE(embedder.isModelLoaded());
        ASSERT_EQ(caseLog.lines->size(), 2u);
        EXPECT_TRUE((*caseLog.lines)[0].starts_with(
            std::string("TFLite loading failed or model not found in assets: ") + c.reason))
            << (*caseLog.lines)[0];
        EXPECT_EQ((*caseLog.lines)[1], "Using deterministic fallback mode for Face Verification.");
        EXPECT_EQ(embedder.embedFace(image), fallbackFaceEmbedding(image));
        // Without an installed runtime there is no library to ask for counters.
        if (c.runtime) {
            // A load that stops halfway must release what it had already created, for instance the
            // model and options when the interpreter is refused.
            EXPECT_EQ(fakeCounter(folder.path(), "FakeTfLiteLiveInterpreters"), 0);
            EXPECT_EQ(fakeCounter(folder.path(), "FakeTfLiteLiveModels"), 0);
            EXPECT_EQ(fakeCounter(folder.path(), "FakeTfLiteLiveOptions"), 0);
        }
    }
}

TEST_F(FaceEmbedderTest, InferenceFailuresAreLoggedAndThatImageUsesTheFallback) {
    struct Case {
        const char* name;
        const char* model;
        bool imageIsText;
        const char* reason;
    };
    // These models load and fail when used. The flat output has the right number of values, 128,
    // but is refused because its shape must be exactly 1x128.
    const Case cases[] = {
        {"wrong output shape", "output=1x64", false,
         "Model output has shape 1x64 instead of 1x128"},
        {"flat output", "output=128", false, "Model output has shape 128 instead of 1x128"},
        {"invoke fails", "fail=invoke", false, "Model invocation failed"},
        {"undecodable image", "mobilefacenet", true, "Unable to decode image: "},
    };
    const auto textFile = base.path() / "notes.jpg";
    // The name ends in .jpg but the content is text, so the failure comes from decoding. The
    // fallback still works, as it does not need a decodable image.
    testing::writeBytes(textFile, "this is not an image");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        installRuntime(folder.path());
        installModel(folder.path(), c.model);
        LogRecorder caseLog;
        FaceEmbedder embedder(folder.path(), caseLog.sink());
        embedder.loadModel();
        // Makes sure the fallback below results from inference and not from a failed load.
        ASSERT_TRUE(embedder.isModelLoaded());
        const auto& file = c.imageIsText ? textFile : image;

        EXPECT_EQ(embedder.embedFace(file), fallbackFaceEmbedding(file));
        ASSERT_EQ(caseLog.lines->size(), 2u);
        const auto& line = (*caseLog.lines)[1];
        EXPECT_TRUE(line.starts_with(std::string("Error during TFLite inference: ") + c.reason))
            << line;
        EXPECT_TRUE(line.ends_with(". Falling back to deterministic embedding.")) << line;
    }
}

}  // namespace
}  // namespace quillvex
