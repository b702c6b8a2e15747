#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "biometrics/Embedding.h"
#include "biometrics/LogSink.h"

namespace quillvex {

class TfLiteFaceModel;

/// The face model, relative to the application's data folder (ApplicationFolders).
inline constexpr std::string_view FACE_MODEL_ASSET = "assets/mobilefacenet.tflite";

/// Turns a face photo into a 128-value embedding with the MobileFaceNet model run by
/// TensorFlow Lite, or with the deterministic fallback when the runtime, the model or one
/// inference is unavailable. Neither operation throws; failures are logged.
///
/// Thread-safe: the model may load on one thread while another embeds (that photo then uses
/// the fallback, as it would before the load finished).
class FaceEmbedder {
  public:
    /// Looks for "blobs/" and FACE_MODEL_ASSET in the program's ApplicationFolders.
    explicit FaceEmbedder(LogSink log = standardOutputLog());
    /// Looks for them in `baseDirectory` instead.
    FaceEmbedder(std::filesystem::path baseDirectory, LogSink log);
    ~FaceEmbedder();

    FaceEmbedder(const FaceEmbedder&) = delete;
    FaceEmbedder& operator=(const FaceEmbedder&) = delete;

    /// Loads the runtime library and the model; on failure keeps the fallback for good.
    void loadModel();
    /// The model's output for the image, unchanged, or fallbackFaceEmbedding(image).
    Embedding embedFace(const std::filesystem::path& image);
    bool isModelLoaded() const { return loaded_; }

  private:
    std::optional<std::filesystem::path> baseDirectory_;
    LogSink log_;
    std::mutex mutex_;
    std::unique_ptr<TfLiteFaceModel> model_;
    std::atomic<bool> loaded_ = false;
};

}  // namespace quillvex
