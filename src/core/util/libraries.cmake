# Libraries of the utility folder: ICU for Mandarin-to-Latin transliteration, Qt Network for
# the synchronous image downloads.
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_link_libraries(velune_core PUBLIC ICU::uc ICU::i18n Qt6::Network)
target_compile_definitions(velune_core PRIVATE VELUNE_VERSION="${PROJECT_VERSION}")
