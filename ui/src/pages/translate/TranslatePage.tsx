export function TranslatePage() {
  return <h1>번역</h1>;
}
