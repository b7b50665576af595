// sprax.events.EventDispatcher: the class behind every dispatching object.
// The listener registry and propagation are native (zemplar::EventDispatcherObject);
// the constructor, toString, dispatchEvent and the HTTP status event are compiled.

package sprax.events {

[native(cls="EventDispatcherClass", instance="EventDispatcherObject")]
public class EventDispatcher implements IEventDispatcher {
    public function EventDispatcher(target:IEventDispatcher = null);

    [native] private function ctor(target:IEventDispatcher):void;
    public function toString():String;
    // Both reach a virtual operation of the native object, so an overriding
    // native class is called from the same script method.
    [native(fn="scriptAddEventListener")]
    public function addEventListener(type:String, listener:Function, useCapture:Boolean = false, priority:int = 0,
                                     useWeakReference:Boolean = false):void;
    [native(fn="scriptRemoveEventListener")]
    public function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;
    public function dispatchEvent(event:Event):Boolean;
    [native] public function hasEventListener(type:String):Boolean;
    [native] public function willTrigger(type:String):Boolean;
    [native] private function dispatchEventFunction(event:Event):Boolean;
    [native] private function get listeners():Array;
    private function dispatchHttpStatusEvent(status:uint, responseURL:String, headers:String):void;
    private static final function trimHeaderValue(s:String):String;
}

// The closures a weak listener is kept by (zemplar::WeakMethodClosure and
// zemplar::WeakFunctionClosure): callable like functions, made only by the
// player; constructing or calling the classes from script yields null.
[native(cls="WeakMethodClosureClass", instance="WeakMethodClosure")]
public class WeakMethodClosure {
    [native] public function get savedThis():Object;
}

[native(cls="WeakFunctionClosureClass", instance="WeakFunctionClosure")]
public class WeakFunctionClosure {
}

}
