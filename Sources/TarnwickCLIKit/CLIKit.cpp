// Placeholder so that the library has a translation unit until its first unit lands.
namespace tarnwick::cli {}
