export function AsrPage() {
  return <h1>AI 음성인식</h1>;
}
