import { useFrame } from "../../frame/context";
import ServiceCard from "./ServiceCard";

export default function Dashboard() {
  const [state, store] = useFrame();
  return (
    <div className="grid grid-cols-1 gap-6 min-[1280px]:grid-cols-2" data-testid="dashboard">
      {state.services.map((record) => (
        <ServiceCard key={record.id} record={record} state={state} store={store} />
      ))}
    </div>
  );
}
