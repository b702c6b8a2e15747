/*
 * Computes a face embedding with the TensorFlow Lite model once loadModel has succeeded, and from
 * the photo's digest otherwise. The atomic loaded_ gives embedFace a quick way out without
 * locking, while mutex_ guards model_ itself. Decoding the photo happens outside the lock and
 * inference inside it, so concurrent calls take turns on the one interpreter.
 */
#include "biometrics/FaceEmbedder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "biometrics/FaceImageTensor.h"
#include "biometrics/FaceMatching.h"
#include "biometrics/TfLiteFaceModel.h"
#include "biometrics/TfLiteRuntime.h"
#include "platform/ApplicationFolders.h"

namespace quillvex {
namespace {

std::vector<std::uint8_t> readAsset(const std::filesystem::path& base) {
    const auto file = base / std::filesystem::path(std::string(FACE_MODEL_ASSET));
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Unable to open asset " + std::string(FACE_MODEL_ASSET));
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("Unable to read asset " + std::string(FACE_MODEL_ASSET));
    return bytes;
}

}  // namespace

FaceEmbedder::FaceEmbedder(LogSink log) : log_(std::move(log)) {}

FaceEmbedder::FaceEmbedder(std::filesystem::path baseDirectory, LogSink log)
    : baseDirectory_(std::move(baseDirectory)), log_(std::move(log)) {}

// Defined here because unique_ptr needs the complete TfLiteFaceModel to delete it, and the header
// only forward-declares it.
FaceEmbedder::~FaceEmbedder() = default;

void FaceEmbedder::loadModel() {
    try {
        const auto folders = baseDirectory_ ? ApplicationFolders{*baseDirectory_, *baseDirectory_}
                                            : ApplicationFolders::ofThisProgram();
        auto runtime =
            std::make_shared<const TfLiteRuntime>(TfLiteRuntime::libraryPath(folders.library));
        // The slow reading and building run before the lock is taken, so embedFace is not held up
        // meanwhile.
        auto model = std::make_unique<TfLiteFaceModel>(std::move(runtime), readAsset(folders.data));
        {
            std::lock_guard lock(mutex_);
            model_ = std::move(model);
            loaded_ = true;
        }
        if (log_) log_("TFLite MobileFaceNet model loaded successfully.");
    } catch (const std::exception& error) {
        {
            std::lock_guard lock(mutex_);
            loaded_ = false;
            // A failed second load also drops the earlier model, keeping the flag and the pointer
            // in agreement.
            model_.reset();
        }
        if (log_) {
            log_(std::string("TFLite loading failed or model not found in assets: ") +
                 error.what());
            log_("Using deterministic fallback mode for Face Verification.");
        }
    }
}

Embedding FaceEmbedder::embedFace(const std::filesystem::path& image) {
    if (!loaded_) return fallbackFaceEmbedding(image);
    try {
        const auto input = faceInputTensor(image);
        std::vector<float> output;
        {
            std::lock_guard lock(mutex_);
            // The flag was read without the lock, so a failing reload may have dropped the model
            // since.
            if (!model_) return fallbackFaceEmbedding(image);
            output = model_->run(input);
        }
        // Widens each float to double without scaling to unit length, unlike the fallback.
        return Embedding(output.begin(), output.end());
    } catch (const std::exception& error) {
        if (log_) {
            log_(std::string("Error during TFLite inference: ") + error.what() +
                 ". Falling back to deterministic embedding.");
        }
        return fallbackFaceEmbedding(image);
    }
}

}  // namespace quillvex
