// A stand-in for the TensorFlow Lite C library with the same exported functions, so the
// loader and the tensor handling are exercised without the real runtime.
//
// The "model" is text: whitespace-separated settings that steer the fake.
//   input=1x224x224x3   shape of the input tensor before any resize (default 1x112x112x3)
//   output=1x64         shape of the output tensor (default 1x128)
//   fail=create|interpreter|allocate|invoke   make that step fail
// The output is fixed by the input: the first 64 values are the first 64 input values and the
// last 64 values are the last 64 input values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Process-wide tallies that outlive any one object. Create calls add and delete calls subtract, so
// a live count that returns to its earlier value means nothing leaked. They are plain ints without
// locking, and lastThreads is never set back between interpreters.
struct Counters {
    int liveModels = 0;
    int liveInterpreters = 0;
    int liveOptions = 0;
    int lastThreads = 0;
};
Counters counters;

// Splits on 'x', so "1x64" becomes {1, 64}. Empty text gives an empty shape, and a part that does
// not start with a number makes std::stoi throw.
std::vector<int> parseShape(const std::string& text) {
    std::vector<int> shape;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, 'x')) shape.push_back(std::stoi(part));
    return shape;
}

// Multiplies the dimensions: 1x112x112x3 gives 37632. An empty shape gives 1, the size of a
// scalar.
std::size_t elements(const std::vector<int>& shape) {
    std::size_t count = 1;
    for (int dim : shape) count *= static_cast<std::size_t>(dim);
    return count;
}

}  // namespace

struct TfLiteModel {
    std::vector<int> inputShape{1, 112, 112, 3};
    std::vector<int> outputShape{1, 128};
    std::string failure;
};

struct TfLiteInterpreterOptions {
    int threads = 0;
};

struct TfLiteTensor {
    std::vector<int> shape;
    std::vector<float> values;
    // True from a successful allocation until the next resize. Data access, copying in and
    // invoking depend on it.
    bool allocated = false;
};

struct TfLiteInterpreter {
    std::string failure;
    TfLiteTensor input;
    TfLiteTensor output;
};

extern "C" {

TfLiteInterpreterOptions* TfLiteInterpreterOptionsCreate() {
    ++counters.liveOptions;
    return new TfLiteInterpreterOptions;
}

void TfLiteInterpreterOptionsDelete(TfLiteInterpreterOptions* options) {
    // Null is accepted, as with delete, but must not lower the count.
    if (options) --counters.liveOptions;
    delete options;
}

void TfLiteInterpreterOptionsSetNumThreads(TfLiteInterpreterOptions* options, int32_t threads) {
    options->threads = threads;
}

TfLiteModel* TfLiteModelCreate(const void* data, size_t size) {
    auto* model = new TfLiteModel;
    // The buffer carries its own size and need not end in a null character, so the length is
    // passed explicitly.
    std::stringstream in(std::string(static_cast<const char*>(data), size));
    std::string setting;
    while (in >> setting) {
        const auto equals = setting.find('=');
        const auto key = setting.substr(0, equals);
        // Without '=' the whole word is the key and the value is empty. Unknown keys are ignored,
        // and a repeated key overwrites the earlier value.
        const auto value = equals == std::string::npos ? "" : setting.substr(equals + 1);
        if (key == "input") model->inputShape = parseShape(value);
        if (key == "output") model->outputShape = parseShape(value);
        if (key == "fail") model->failure = value;
    }
    // A rejected model is freed before it is counted, so liveModels stays balanced. The other
    // failure names pass through here and take effect at their own step.
    if (model->failure == "create" || size == 0) {
        delete model;
        return nullptr;
    }
    ++counters.liveModels;
    return model;
}

void TfLiteModelDelete(TfLiteModel* model) {
    if (model) --counters.liveModels;
    delete model;
}

TfLiteInterpreter* TfLiteInterpreterCreate(const TfLiteModel* model,
                                           const TfLiteInterpreterOptions* options) {
    // Returns before touching the counters, so lastThreads still shows the previous interpreter.
    if (model->failure == "interpreter") return nullptr;
    counters.lastThreads = options ? options->threads : 0;
    ++counters.liveInterpreters;
    auto* interpreter = new TfLiteInterpreter;
    // The failure name and both shapes are copied, so the interpreter does not depend on the model
    // staying alive.
    interpreter->failure = model->failure;
    interpreter->input.shape = model->inputShape;
    interpreter->output.shape = model->outputShape;
    return interpreter;
}

void TfLiteInterpreterDelete(TfLiteInterpreter* interpreter) {
    if (interpreter) --counters.liveInterpreters;
    delete interpreter;
}

int TfLiteInterpreterAllocateTensors(TfLiteInterpreter* interpreter) {
    if (interpreter->failure == "allocate") return 1;
    for (auto* tensor : {&interpreter->input, &interpreter->output}) {
        // Filling with zeros also wipes input copied earlier, so a caller must copy its input
        // after allocating.
        tensor->values.assign(elements(tensor->shape), 0.0f);
        tensor->allocated = true;
    }
    return 0;
}

int32_t TfLiteInterpreterGetInputTensorCount(const TfLiteInterpreter*) {
    return 1;
}

TfLiteTensor* TfLiteInterpreterGetInputTensor(const TfLiteInterpreter* interpreter, int32_t index) {
    return index == 0 ? const_cast<TfLiteTensor*>(&interpreter->input) : nullptr;
}

int TfLiteInterpreterResizeInputTensor(TfLiteInterpreter* interpreter, int32_t index,
                                       const int* dims, int32_t count) {
    if (index != 0) return 1;
    // The output shape is left alone: resizing the input does not change how many values come out.
    interpreter->input.shape.assign(dims, dims + count);
    // As in the real runtime, a resized tensor has no storage until the next allocation.
    interpreter->input.values.clear();
    interpreter->input.allocated = false;
    return 0;
}

int TfLiteInterpreterInvoke(TfLiteInterpreter* interpreter) {
    // Fails if the input was resized and not allocated again, which catches a caller that skips
    // that step.
    if (interpreter->failure == "invoke" || !interpreter->input.allocated) return 1;
    const auto& in = interpreter->input.values;
    auto& out = interpreter->output.values;
    const std::size_t half = out.size() / 2;
    for (std::size_t i = 0; i < out.size() && i < in.size(); ++i) {
        // With 37632 inputs and 128 outputs, half is 64: output 63 takes input 63, output 64 takes
        // input 37632 - 64 = 37568, and output 127 takes input 37631. For a 1x64 output the split
        // is at 32. The subtraction cannot go below zero, because i is at least half here and also
        // less than in.size(). Outputs past the input's length keep their old values.
        out[i] = i < half ? in[i] : in[in.size() - (out.size() - i)];
    }
    return 0;
}

int32_t TfLiteInterpreterGetOutputTensorCount(const TfLiteInterpreter*) {
    return 1;
}

const TfLiteTensor* TfLiteInterpreterGetOutputTensor(const TfLiteInterpreter* interpreter,
                                                     int32_t index) {
    return index == 0 ? &interpreter->output : nullptr;
}

int TfLiteTensorType(const TfLiteTensor*) {
    return 1;
}  // kTfLiteFloat32

int32_t TfLiteTensorNumDims(const TfLiteTensor* tensor) {
    return static_cast<int32_t>(tensor->shape.size());
}

int32_t TfLiteTensorDim(const TfLiteTensor* tensor, int32_t index) {
    return tensor->shape[index];
}

size_t TfLiteTensorByteSize(const TfLiteTensor* tensor) {
    // Computed from the shape and not from the storage, so it answers before allocation too: 1x128
    // gives 512 bytes.
    return elements(tensor->shape) * sizeof(float);
}

void* TfLiteTensorData(const TfLiteTensor* tensor) {
    return tensor->allocated ? const_cast<float*>(tensor->values.data()) : nullptr;
}

int TfLiteTensorCopyFromBuffer(TfLiteTensor* tensor, const void* data, size_t size) {
    // The size must match exactly, neither shorter nor longer: 1x112x112x3 needs 37632 * 4 =
    // 150528 bytes.
    if (!tensor->allocated || size != tensor->values.size() * sizeof(float)) return 1;
    std::memcpy(tensor->values.data(), data, size);
    return 0;
}

int TfLiteTensorCopyToBuffer(const TfLiteTensor* tensor, void* data, size_t size) {
    // Before the first allocation the tensor holds no values, so any size other than 0 is refused.
    if (size != tensor->values.size() * sizeof(float)) return 1;
    std::memcpy(data, tensor->values.data(), size);
    return 0;
}

// Test hooks: how many objects are alive and the thread count of the last interpreter.
int FakeTfLiteLiveModels() {
    // Counts models that were created successfully and not yet deleted.
    return counters.liveModels;
}
int FakeTfLiteLiveInterpreters() {
    return counters.liveInterpreters;
}
int FakeTfLiteLiveOptions() {
    return counters.liveOptions;
}
int FakeTfLiteLastThreads() {
    return counters.lastThreads;
}

}  // extern "C"
