// whisper.cpp and llama.cpp linked into one binary on one ggml: both report their system info,
// and the ggml they share computes.
#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <ggml.h>
#include <gtest/gtest.h>
#include <llama.h>
#include <whisper.h>

#include <cstdio>
#include <string>

TEST (Engines, BothLinkedOnOneGgml)
{
    llama_backend_init();
    const std::string llamaInfo = llama_print_system_info();
    const std::string whisperInfo = whisper_print_system_info();
    std::printf ("llama.cpp: %s\nwhisper.cpp: %s\n", llamaInfo.c_str(), whisperInfo.c_str());
    EXPECT_NE (llamaInfo.find ("CPU"), std::string::npos);
    EXPECT_NE (whisperInfo.find ("WHISPER"), std::string::npos);
    // The static CPU back end registers itself; both engines find their device through it.
    EXPECT_NE (ggml_backend_dev_by_type (GGML_BACKEND_DEVICE_TYPE_CPU), nullptr);

    // One small graph on that ggml: 2 x 3 plus 4 is 10.
    ggml_init_params params { 16 * 1024 * 1024, nullptr, false };
    auto* context = ggml_init (params);
    ASSERT_NE (context, nullptr);
    auto* a = ggml_new_f32 (context, 2.0f);
    auto* b = ggml_new_f32 (context, 3.0f);
    auto* c = ggml_new_f32 (context, 4.0f);
    auto* sum = ggml_add (context, ggml_mul (context, a, b), c);
    auto* graph = ggml_new_graph (context);
    ggml_build_forward_expand (graph, sum);
    EXPECT_EQ (ggml_graph_compute_with_ctx (context, graph, 1), GGML_STATUS_SUCCESS);
    EXPECT_FLOAT_EQ (ggml_get_f32_1d (sum, 0), 10.0f);
    ggml_free (context);
    llama_backend_free();
}
