// The application block of the AMF tests: classes whose instances the AMF
// readers and writers carry (members of every kind, a subclass, a dynamic
// class, an alias target, externalizable classes, a class whose setter
// calls the test). Their compiled methods are
// amf_fixture_compiled.cpp.

package amffix {

import sprax.utils.IDataInput;
import sprax.utils.IDataOutput;
import sprax.utils.IExternalizable;

// A member of every kind; a variable and a read-write accessor travel.
public class Members {
    public var variable:int;
    public const constant:int = 7;
    private var hidden:int;
    [Transient] public var transientVariable:int;
    internal var internalVariable:int;
    private var _readWrite:int;
    private var _readOnly:int;
    private var _writeOnly:int;
    private var _transientSetter:int;
    [recipe(get=_readWrite)] public function get readWrite():int;
    [recipe(set=_readWrite)] public function set readWrite(value:int):void;
    [recipe(get=_readOnly)] public function get readOnly():int;
    [recipe(set=_writeOnly)] public function set writeOnly(value:int):void;
    [recipe(get=_transientSetter)] public function get transientSetter():int;
    [Transient, recipe(set=_transientSetter)] public function set transientSetter(value:int):void;
    [recipe(empty)] public function method():void;
}

public class Derived extends Members {
    public var own:String;
}

public dynamic class Bag {
    public var sealed:*;
}

public class Point2 {
    public var x:Number;
    public var y:Number;
}

// Its setter calls the test's hook (a setter the script time-out ends).
public class Guarded {
    private var _value:int;
    [recipe(get=_value)] public function get value():int;
    public function set value(value:int):void;
}

// readExternal and writeExternal call the test's hooks.
public class Ext implements IExternalizable {
    public var payload:*;
    public function writeExternal(output:IDataOutput):void;
    public function readExternal(input:IDataInput):void;
}

}
