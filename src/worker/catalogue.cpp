/*
 * Holds the model table as a compile-time constant and answers lookups into it, by id or straight
 * for the translator row. The rows live as long as the program, so pointers and references handed
 * out stay valid. Other code builds on the values: repo gives the model's folder name, id the
 * engine argument and log file name, and size_mb the measure for a finished download. MODEL_COUNT
 * has to equal the number of rows, because one row fewer would still compile and leave a blank row
 * at the end.
 */
#include "worker/catalogue.h"

namespace vk {

// Constant so that the translator's place below is checked as the program is built.
constexpr std::array<ModelSpec, MODEL_COUNT> MODEL_CATALOGUE = {{
    {"whisper-large-v3-turbo", "Whisper large-v3-turbo", "openai/whisper-large-v3-turbo", "main", "asr", 1543, "MIT",
     "99개 언어 (일본어 포함)", "verified", true, "가능(느림)", "fp16 약 2.8GB 측정", 2867, false, "VAD 구간", true,
     "속도 중심 비교 모델. transformers 파이프라인 + Silero VAD 구간 처리."},
    {"whisper-large-v3", "Whisper large-v3", "openai/whisper-large-v3", "main", "asr", 2944, "Apache-2.0",
     "99개 언어 (일본어 포함)", "verified", true, "가능(매우 느림)", "fp16 약 5.4GB 측정(배치 2)", 5530, false,
     "VAD 구간", true, "고정밀 기준 모델."},
    {"kotoba-whisper-v2.1", "Kotoba-Whisper v2.1", "kotoba-tech/kotoba-whisper-v2.1", "main", "asr", 2886,
     "Apache-2.0", "일본어 전용", "verified", true, "가능(느림)", "fp16 약 2.2GB 측정", 2253, false, "VAD 구간", true,
     "distil-whisper 기반 일본어 특화. v2.1의 문장부호 후처리(punctuators)는 사용하지 않음(가중치는 v2.0과 동일)."},
    {"sensevoice-small", "SenseVoiceSmall", "FunAudioLLM/SenseVoiceSmall", "main", "asr", 893,
     "FunASR Model Open Source License (other)", "중/영/일/한/광둥어", "verified", true, "가능", "약 0.9GB 측정", 922,
     false, "VAD 구간", true, "빠른 음성인식. funasr 사용."},
    {"qwen3-asr-1.7b", "Qwen3-ASR-1.7B", "Qwen/Qwen3-ASR-1.7B", "qwen", "asr", 4481, "Apache-2.0",
     "52개 언어/방언 (일본어 포함)", "verified", true, "가능(느림)", "bf16 약 4.5GB 측정", 4608, false, "VAD 구간",
     true, "qwen-asr 패키지(transformers 4.57.6 고정) 때문에 별도 Python 환경(qwen) 사용."},
    {"qwen3-forced-aligner-0.6b", "Qwen3-ForcedAligner-0.6B", "Qwen/Qwen3-ForcedAligner-0.6B", "qwen", "aligner", 1751,
     "Apache-2.0", "11개 언어 (일본어 포함)", "verified", true, "가능(느림)", "bf16 약 1.8GB 측정", 1843, false,
     "단어/문자", true, "음성인식과 별도 단계로 실행되는 타임스탬프 정렬 모델."},
    {"nllb-200-distilled-600m", "NLLB-200 distilled 600M (번역)", "facebook/nllb-200-distilled-600M", "main",
     "translator", 2370, "CC-BY-NC-4.0 (비상업)", "200개 언어 (일본어→한국어)", "verified", true, "가능",
     "fp16 약 1.3GB", 1331, false, "-", true, "로컬 오프라인 번역 엔진. 문장 단위 번역(문맥 미반영)."},
    {"reazonspeech-nemo-v2", "ReazonSpeech NeMo v2", "reazon-research/reazonspeech-nemo-v2", "nemo", "asr", 2363,
     "Apache-2.0", "일본어 전용", "verified", true, "가능(느림)", "약 4.7GB 측정", 4813, false, "VAD 구간", true,
     "NeMo 툴킷(별도 Python 3.12 환경 envs/nemo) 사용. 합성 음성 테스트에서 일부 조사 오인식 확인."},
    {"buzzasr-japanese", "BuzzASR Japanese", "BuzzASR/japanese", "main", "asr", 2950, "MIT", "일본어 전용",
     "verified", true, "가능(느림)", "fp16 약 3.2GB 측정", 3277, false, "VAD 분할", true,
     "Whisper 아키텍처 기반 일본어 전용 모델. 일본어 음성으로 실제 실행 확인."},
    {"kana-whisper", "Kana-Whisper", "sbintuitions/kana-whisper", "main", "asr", 3090, "MIT", "일본어 전용", "verified",
     true, "가능(느림)", "fp16 약 2.8GB 측정", 2867, false, "VAD 분할", true,
     "가나만 출력하는 일본어 모델(한자 없음). 한자 정답과 비교할 때는 '읽기 CER'로 보는 것이 정확합니다. 일본어 음성으로 "
     "실제 실행 확인."},
    {"kotoba-whisper-v2.2", "Kotoba-Whisper v2.2", "kotoba-tech/kotoba-whisper-v2.2", "main", "asr", 2890,
     "Apache-2.0", "일본어 특화", "verified", true, "가능(느림)", "fp16 약 2.2GB 측정", 2253, false, "VAD 분할", true,
     "일본어 특화 Whisper. 구두점 복원은 전용 파이프라인 기능이라 표준 파이프라인 출력은 구두점이 적을 수 있습니다. "
     "일본어 음성으로 실제 실행 확인."},
    {"parakeet-tdt-0.6b-ja", "Parakeet TDT 0.6B Japanese", "nvidia/parakeet-tdt_ctc-0.6b-ja", "nemo", "asr", 1200,
     "CC-BY-4.0", "일본어 전용", "verified", true, "가능", "약 2.5GB 측정", 2560, false, "VAD 분할", true,
     "NVIDIA 일본어 NeMo 모델(TDT-CTC 0.6B). NeMo 환경(envs/nemo) 필요. 일본어 음성으로 실제 실행 확인."},
}};

// Returns a pointer into the table, so the caller owns nothing and must test for null. The
// comparison is exact: "whisper-large-v3" finds its own row and not the one of
// "whisper-large-v3-turbo", and "Whisper-large-v3" finds none.
const ModelSpec* find_model(std::string_view id) {
    for (const auto& m : MODEL_CATALOGUE)
        if (m.id == id) return &m;
    return nullptr;
}

namespace {
// translator_model() answers this row without a search: a row added or moved above it must move this.
constexpr std::size_t kTranslatorRow = 6;
// Holds when the role is translator at the given row and at no other. If the translator moved to
// row 7 while 6 is asked for, the test would fail at row 6; a second translator would fail it at
// its own row.
constexpr bool only_translator_row(std::size_t row) {
    for (std::size_t i = 0; i < MODEL_CATALOGUE.size(); ++i)
        if ((MODEL_CATALOGUE[i].role == "translator") != (i == row)) return false;
    return true;
}
// Stops the build when the table and the number drift apart; this works because the table is
// constexpr.
static_assert(only_translator_row(kTranslatorRow), "kTranslatorRow must name the catalogue's one translator row");
}  // namespace

// Needs no null test, unlike find_model: the assertion above has already proved that the index
// names the translator's row.
const ModelSpec& translator_model() { return MODEL_CATALOGUE[kTranslatorRow]; }

}  // namespace vk
