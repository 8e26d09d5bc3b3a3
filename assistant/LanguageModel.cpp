#include "assistant/LanguageModel.h"
