#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "biometrics/SharedLibrary.h"

// Opaque handles of the TensorFlow Lite C API; only pointers to them cross the boundary.
struct TfLiteModel;
struct TfLiteInterpreter;
struct TfLiteInterpreterOptions;
struct TfLiteTensor;

namespace quillvex {

/// The TensorFlow Lite C library, loaded at run time with every function the face model
/// needs resolved by name. Enumerations of the C API travel as int, as their C ABI does.
class TfLiteRuntime {
  public:
    /// TfLiteStatus kTfLiteOk and TfLiteType kTfLiteFloat32 of the C API.
    static constexpr int kOk = 0;
    static constexpr int kFloat32 = 1;

#ifdef _WIN32
    static constexpr std::string_view kLibraryFileName = "libtensorflowlite_c-win.dll";
#else
    static constexpr std::string_view kLibraryFileName = "libtensorflowlite_c.so";
#endif

    /// The library file in the "blobs" folder of `baseDirectory`.
    static std::filesystem::path libraryPath(const std::filesystem::path& baseDirectory);

    /// Loads `libraryFile`; throws std::runtime_error when it is absent, unusable or lacks a
    /// function.
    explicit TfLiteRuntime(const std::filesystem::path& libraryFile);

    TfLiteInterpreterOptions* (*InterpreterOptionsCreate)() = nullptr;
    void (*InterpreterOptionsDelete)(TfLiteInterpreterOptions*) = nullptr;
    void (*InterpreterOptionsSetNumThreads)(TfLiteInterpreterOptions*, std::int32_t) = nullptr;
    TfLiteModel* (*ModelCreate)(const void*, std::size_t) = nullptr;
    void (*ModelDelete)(TfLiteModel*) = nullptr;
    TfLiteInterpreter* (*InterpreterCreate)(const TfLiteModel*,
                                            const TfLiteInterpreterOptions*) = nullptr;
    void (*InterpreterDelete)(TfLiteInterpreter*) = nullptr;
    int (*InterpreterAllocateTensors)(TfLiteInterpreter*) = nullptr;
    std::int32_t (*InterpreterGetInputTensorCount)(const TfLiteInterpreter*) = nullptr;
    TfLiteTensor* (*InterpreterGetInputTensor)(const TfLiteInterpreter*, std::int32_t) = nullptr;
    int (*InterpreterResizeInputTensor)(TfLiteInterpreter*, std::int32_t, const int*,
                                        std::int32_t) = nullptr;
    int (*InterpreterInvoke)(TfLiteInterpreter*) = nullptr;
    std::int32_t (*InterpreterGetOutputTensorCount)(const TfLiteInterpreter*) = nullptr;
    const TfLiteTensor* (*InterpreterGetOutputTensor)(const TfLiteInterpreter*,
                                                      std::int32_t) = nullptr;
    int (*TensorCopyFromBuffer)(TfLiteTensor*, const void*, std::size_t) = nullptr;
    int (*TensorCopyToBuffer)(const TfLiteTensor*, void*, std::size_t) = nullptr;
    int (*TensorType)(const TfLiteTensor*) = nullptr;
    std::int32_t (*TensorNumDims)(const TfLiteTensor*) = nullptr;
    std::int32_t (*TensorDim)(const TfLiteTensor*, std::int32_t) = nullptr;
    std::size_t (*TensorByteSize)(const TfLiteTensor*) = nullptr;
    void* (*TensorData)(const TfLiteTensor*) = nullptr;

  private:
    template <typename Function>
    void resolve(Function& target, const char* name);

    SharedLibrary library_;
};

}  // namespace quillvex
