/*
 * Loads the TensorFlow Lite C library at run time and fills a table of function pointers that
 * callers then use like ordinary functions. The constructor opens the library first and looks up
 * the functions afterwards, so a finished object has its table filled. The pointers lead into the
 * library that library_ holds, so they must not be called once the runtime object is gone.
 */
#include "biometrics/TfLiteRuntime.h"

#include <string>

namespace quillvex {

// Outside Windows, "/opt/app" gives "/opt/app/blobs/libtensorflowlite_c.so"; nothing is checked on
// disk here.
std::filesystem::path TfLiteRuntime::libraryPath(const std::filesystem::path& baseDirectory) {
    return baseDirectory / "blobs" / std::string(kLibraryFileName);
}

// The cast takes the signature from the target's declaration and nothing compares it with the
// library, so each pointer type in the header must match its C function exactly.
template <typename Function>
void TfLiteRuntime::resolve(Function& target, const char* name) {
    target = reinterpret_cast<Function>(library_.symbol(name));
}

TfLiteRuntime::TfLiteRuntime(const std::filesystem::path& libraryFile) : library_(libraryFile) {
    resolve(InterpreterOptionsCreate, "TfLiteInterpreterOptionsCreate");
    resolve(InterpreterOptionsDelete, "TfLiteInterpreterOptionsDelete");
    resolve(InterpreterOptionsSetNumThreads, "TfLiteInterpreterOptionsSetNumThreads");
    resolve(ModelCreate, "TfLiteModelCreate");
    resolve(ModelDelete, "TfLiteModelDelete");
    resolve(InterpreterCreate, "TfLiteInterpreterCreate");
    resolve(InterpreterDelete, "TfLiteInterpreterDelete");
    resolve(InterpreterAllocateTensors, "TfLiteInterpreterAllocateTensors");
    resolve(InterpreterGetInputTensorCount, "TfLiteInterpreterGetInputTensorCount");
    resolve(InterpreterGetInputTensor, "TfLiteInterpreterGetInputTensor");
    resolve(InterpreterResizeInputTensor, "TfLiteInterpreterResizeInputTensor");
    resolve(InterpreterInvoke, "TfLiteInterpreterInvoke");
    resolve(InterpreterGetOutputTensorCount, "TfLiteInterpreterGetOutputTensorCount");
    resolve(InterpreterGetOutputTensor, "TfLiteInterpreterGetOutputTensor");
    resolve(TensorCopyFromBuffer, "TfLiteTensorCopyFromBuffer");
    resolve(TensorCopyToBuffer, "TfLiteTensorCopyToBuffer");
    resolve(TensorType, "TfLiteTensorType");
    resolve(TensorNumDims, "TfLiteTensorNumDims");
    resolve(TensorDim, "TfLiteTensorDim");
    resolve(TensorByteSize, "TfLiteTensorByteSize");
    resolve(TensorData, "TfLiteTensorData");
}

}  // namespace quillvex
