export function ModelsPage() {
  return <h1>모델 관리</h1>;
}
