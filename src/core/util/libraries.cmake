# Libraries of the utility folder: ICU for Mandarin-to-Latin transliteration.
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_link_libraries(velune_core PUBLIC ICU::uc ICU::i18n)
target_compile_definitions(velune_core PRIVATE VELUNE_VERSION="${PROJECT_VERSION}")
