/*
 * Runs one image tensor through a TensorFlow Lite interpreter, using the C functions held by
 * TfLiteRuntime. The constructor builds the options, model and interpreter in that order and
 * allocates tensors; run then copies the image in, invokes the model and copies the embedding out.
 * The interpreter's tensors are overwritten by each run, so calls on one object must not overlap;
 * FaceEmbedder holds its mutex around them.
 */
#include "biometrics/TfLiteFaceModel.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "biometrics/FaceImageTensor.h"

namespace quillvex {
namespace {

// Batch, height, width, channels: the order in which faceInputFromPixels lays out its values.
constexpr std::array<int, 4> kInputShape = {1, kFaceInputSide, kFaceInputSide, kFaceInputChannels};

std::vector<std::int32_t> shapeOf(const TfLiteRuntime& api, const TfLiteTensor* tensor) {
    // A negative dimension count becomes 0; converted to a vector size it would turn into a huge
    // number.
    std::vector<std::int32_t> shape(std::max(0, api.TensorNumDims(tensor)));
    for (std::size_t i = 0; i < shape.size(); ++i) {
        shape[i] = api.TensorDim(tensor, static_cast<std::int32_t>(i));
    }
    return shape;
}

std::string shapeText(const std::vector<std::int32_t>& shape) {
    std::string text;
    for (auto dim : shape) text += (text.empty() ? "" : "x") + std::to_string(dim);
    return text.empty() ? "scalar" : text;
}

}  // namespace

// TensorFlow Lite reads the model from the caller's buffer without copying it, so the bytes are
// moved into modelBytes_ and must stay there unchanged while the interpreter lives. The shared
// runtime likewise keeps the function pointers available for the destructor.
TfLiteFaceModel::TfLiteFaceModel(std::shared_ptr<const TfLiteRuntime> runtime,
                                 std::vector<std::uint8_t> model)
    : runtime_(std::move(runtime)), modelBytes_(std::move(model)) {
    const auto& api = *runtime_;
    // Frees the options when the constructor ends, also when a later step throws. unique_ptr skips
    // the deleter for a null pointer.
    const std::unique_ptr<TfLiteInterpreterOptions, void (*)(TfLiteInterpreterOptions*)> options(
        api.InterpreterOptionsCreate(), api.InterpreterOptionsDelete);
    if (!options) throw std::runtime_error("Unable to create interpreter options");
    api.InterpreterOptionsSetNumThreads(options.get(), kInterpreterThreads);

    // The interpreter keeps its own reference to what it needs of the model object.
    const std::unique_ptr<TfLiteModel, void (*)(TfLiteModel*)> modelObject(
        api.ModelCreate(modelBytes_.data(), modelBytes_.size()), api.ModelDelete);
    if (!modelObject) throw std::runtime_error("Unable to create model from buffer");

    interpreter_ = api.InterpreterCreate(modelObject.get(), options.get());
    if (!interpreter_) throw std::runtime_error("Unable to create interpreter.");
    if (api.InterpreterAllocateTensors(interpreter_) != TfLiteRuntime::kOk) {
        // A constructor that throws gets no destructor call, so the interpreter has to be released
        // by hand here.
        api.InterpreterDelete(interpreter_);
        throw std::runtime_error("Unable to allocate tensors");
    }
}

TfLiteFaceModel::~TfLiteFaceModel() {
    runtime_->InterpreterDelete(interpreter_);
}

void TfLiteFaceModel::checkOk(int status, const char* failure) const {
    if (status != TfLiteRuntime::kOk) throw std::runtime_error(failure);
}

// Fetches the pointer anew on each call instead of caching it, which lets run ask again after a
// reallocation.
TfLiteTensor* TfLiteFaceModel::inputTensor() {
    const auto& api = *runtime_;
    if (api.InterpreterGetInputTensorCount(interpreter_) < 1) {
        throw std::runtime_error("Model has no input tensor");
    }
    TfLiteTensor* tensor = api.InterpreterGetInputTensor(interpreter_, 0);
    if (!tensor) throw std::runtime_error("Model has no input tensor");
    return tensor;
}

std::vector<float> TfLiteFaceModel::run(const std::vector<float>& image) {
    const auto& api = *runtime_;
    TfLiteTensor* input = inputTensor();
    // The shape says nothing of the element type: a quantised model could have the same dimensions
    // but hold bytes.
    if (api.TensorType(input) != TfLiteRuntime::kFloat32) {
        throw std::runtime_error("Model input is not 32-bit float");
    }
    const std::vector<std::int32_t> wanted(kInputShape.begin(), kInputShape.end());
    // A model with another input size is resized on the first run; the interpreter keeps the new
    // shape, so later runs skip this. Resizing invalidates the tensor storage, so allocation must
    // follow before data is copied.
    if (shapeOf(api, input) != wanted) {
        checkOk(api.InterpreterResizeInputTensor(interpreter_, 0, kInputShape.data(),
                                                 static_cast<std::int32_t>(kInputShape.size())),
                "Unable to resize the model input to 1x112x112x3");
        checkOk(api.InterpreterAllocateTensors(interpreter_), "Unable to allocate tensors");
        input = inputTensor();  // Allocation may replace the tensor.
    }
    // A full image is 112 × 112 × 3 = 37,632 floats, or 150,528 bytes. Comparing sizes also
    // catches an image vector of the wrong length.
    const std::size_t inputBytes = image.size() * sizeof(float);
    // Copying into a tensor without storage would write through a null pointer.
    if (!api.TensorData(input) || api.TensorByteSize(input) != inputBytes) {
        throw std::runtime_error("Model input holds " + std::to_string(api.TensorByteSize(input)) +
                                 " bytes instead of " + std::to_string(inputBytes));
    }
    checkOk(api.TensorCopyFromBuffer(input, image.data(), inputBytes),
            "Unable to copy the image into the model");
    checkOk(api.InterpreterInvoke(interpreter_), "Model invocation failed");

    if (api.InterpreterGetOutputTensorCount(interpreter_) < 1) {
        throw std::runtime_error("Model has no output tensor");
    }
    const TfLiteTensor* output = api.InterpreterGetOutputTensor(interpreter_, 0);
    if (!output) throw std::runtime_error("Model has no output tensor");
    // Checked after the invocation, when an output sized at run time has its final shape.
    const auto shape = shapeOf(api, output);
    // The match is exact: a shape of 128 or 1x1x1x128 is refused although it holds as many values.
    if (shape != std::vector<std::int32_t>{1, kEmbeddingLength}) {
        throw std::runtime_error("Model output has shape " + shapeText(shape) +
                                 " instead of 1x128");
    }
    if (api.TensorType(output) != TfLiteRuntime::kFloat32) {
        throw std::runtime_error("Model output is not 32-bit float");
    }
    // 128 floats make 512 bytes, the whole of the 1x128 float tensor checked above.
    std::vector<float> embedding(kEmbeddingLength);
    checkOk(api.TensorCopyToBuffer(output, embedding.data(), embedding.size() * sizeof(float)),
            "Unable to read the model output");
    return embedding;
}

}  // namespace quillvex
