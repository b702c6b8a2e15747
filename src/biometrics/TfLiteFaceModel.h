#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "biometrics/TfLiteRuntime.h"

namespace quillvex {

/// A face-embedding model ready to run: the interpreter built from the model bytes, taking
/// one 112 × 112 × 3 float image and giving 128 floats. Not safe for concurrent use.
class TfLiteFaceModel {
  public:
    static constexpr std::int32_t kInterpreterThreads = 4;
    static constexpr int kEmbeddingLength = 128;

    /// Builds and allocates the interpreter; throws std::runtime_error naming the step that
    /// failed ("Unable to create model from buffer", "Unable to create interpreter.", …).
    TfLiteFaceModel(std::shared_ptr<const TfLiteRuntime> runtime, std::vector<std::uint8_t> model);
    ~TfLiteFaceModel();

    TfLiteFaceModel(const TfLiteFaceModel&) = delete;
    TfLiteFaceModel& operator=(const TfLiteFaceModel&) = delete;

    /// Runs the model on `image` (kFaceInputValues floats) and gives the raw output. Throws
    /// std::runtime_error when the model refuses the input, fails, or answers in another shape.
    std::vector<float> run(const std::vector<float>& image);

  private:
    TfLiteTensor* inputTensor();
    void checkOk(int status, const char* failure) const;

    std::shared_ptr<const TfLiteRuntime> runtime_;
    // TensorFlow Lite reads the model in place for as long as the interpreter lives; deleting
    // the model object does not release these bytes, and freeing them would break the
    // interpreter.
    std::vector<std::uint8_t> modelBytes_;
    TfLiteInterpreter* interpreter_ = nullptr;
};

}  // namespace quillvex
