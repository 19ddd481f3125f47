find_package(OpenSSL REQUIRED)
# Qt Network gives the interface list for the device's addresses.
target_link_libraries(velune_core PUBLIC OpenSSL::Crypto Qt6::Network)
target_compile_definitions(velune_core PRIVATE VELUNE_APP_VERSION="${PROJECT_VERSION}")
