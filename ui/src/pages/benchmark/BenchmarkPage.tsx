export function BenchmarkPage() {
  return <h1>ASR 벤치마크</h1>;
}
